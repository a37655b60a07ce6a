#pragma once

#include "frames/Frames.h"
#include "run/Labels.h"
#include "run/ReadingLog.h"
#include "run/Tally.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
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

// The end's one name, for every follower and script: the lab's central store and broker, the
// station's events and drenavo-cli --json ("tripped", "line lost", "remote stop"...).
QString EndReasonName(EndReason reason);

struct StartInfo {
    QUuid runId;  // made at the start: the run's name for every follower
    QDateTime at; // local time the input went on
    int intervalMs = 0;
    double minimumVolts = 0;
    Labels labels; // what the run tests, as set before it started
};

// A reply's raw fields in SI units, divided once, so 12345 mV is 12.345 for every follower.
inline double Amps(const frames::ReplyFields& f) {
    return f.currentMilliamps / 1000.0;
}
inline double Volts(const frames::ReplyFields& f) {
    return f.voltageMillivolts / 1000.0;
}
inline double Watts(const frames::ReplyFields& f) {
    return f.powerDeciwatts / 10.0;
}

// One reply of the load, as shown, charted and logged: the one value every follower of a run
// takes (the window, the command line, the lab's outbox and its broker).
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

    double Amps() const { return run::Amps(fields); }
    double Volts() const { return run::Volts(fields); }
    double Watts() const { return run::Watts(fields); }
};

struct EndInfo {
    EndReason reason = EndReason::LoadOff;
    bool wasPolling = false; // false when polling had already stopped (nothing ended)
    bool handedBack = false; // the load was also handed back to its panel
    QDateTime at;
    std::int32_t protectCount = 0; // readings counted at or below the minimum so far
    double minimumVolts = 0;       // the minimum in force at the end
    double ampHours = 0;
    double wattHours = 0;
    std::int64_t readings = 0;
    std::int64_t dropped = 0; // blocks the line dropped as no reply during the run
    Tally tally;              // the run's tally at its end
};

// What an end says beside its name: for the protection, how many readings at or below which
// minimum; empty for the others.
QString EndDetail(const EndInfo& info);

} // namespace run

Q_DECLARE_METATYPE(run::Reading)
Q_DECLARE_METATYPE(run::EndInfo)
Q_DECLARE_METATYPE(run::StartInfo)
