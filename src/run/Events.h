#pragma once

#include "frames/Frames.h"
#include "run/Labels.h"
#include "run/ReadingLog.h"
#include "run/Tally.h"

#include <QDateTime>
#include <QMetaType>
#include <QUuid>
#include <cstdint>

// What a run tells its front ends, as plain values.
namespace run {

// Why polling stopped.
enum class EndReason {
    LoadOff,     // the operator's "Load OFF"
    Protection,  // the minimum-voltage protection stopped the run
    Closed,      // the window was closed
    Signal,      // SIGTERM, SIGINT or SIGHUP
    DisplayLost, // the display connection went away
    LineLost,    // no reply for the limit's time
    Duration,    // the run's time was up
    RemoteStop,  // a stop asked for from outside (never a start)
};

struct StartInfo {
    QUuid runId;  // made at the start: the run's name for every follower
    QDateTime at; // local time the input went on
    int intervalMs = 0;
    double minimumVolts = 0;
    Labels labels; // what the run tests, as set before it started
};

// One reply of the load, as shown, charted and logged.
struct Reading {
    std::int64_t index = 0; // readings since the run started, before this one
    frames::ReplyFields fields{};
    ReadingTexts texts;   // the logged texts, '.' as the decimal point
    QDateTime at;         // local date and time the reply arrived
    qint64 arrivedMs = 0; // the same moment on the monotonic clock
    bool logged = false;  // written to the log, or waiting in memory to be written
    double ampHours = 0;  // the run's charge and energy so far
    double wattHours = 0;
    Tally tally; // the run's tally with this reading, for a front end on another thread
};

struct EndInfo {
    EndReason reason = EndReason::LoadOff;
    bool wasPolling = false; // false when polling had already stopped (nothing ended)
    bool handedBack = false; // the load was also handed back to its panel
    QDateTime at;
    std::int32_t protectCount = 0; // readings counted at or below the minimum so far
    double ampHours = 0;
    double wattHours = 0;
    std::int64_t readings = 0;
    std::int64_t dropped = 0; // blocks the line dropped as no reply during the run
    Tally tally;              // the run's tally at its end
};

} // namespace run

Q_DECLARE_METATYPE(run::Reading)
Q_DECLARE_METATYPE(run::EndInfo)
Q_DECLARE_METATYPE(run::StartInfo)
