#pragma once

#include "frames/Frames.h"
#include "run/Labels.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <cstdint>

// What a run tells the lab, as plain values: every part of a station that follows runs (the
// outbox that feeds the central store, the live publisher) takes these from one place.
namespace lab {

// Why a run ended. Its text is what the central store and the live state show.
enum class EndReason {
    LoadOff,      // "Load OFF", or the command line's duration reached
    Tripped,      // the minimum-voltage protection stopped it
    WindowClosed, // the main window closed
    Signal,       // SIGINT, SIGTERM, SIGHUP
    DisplayLost,  // the display connection went away
    LineLost,     // the load stopped answering for good
    Duration,     // the command line's --duration
    RemoteStop,   // "off" on the station's command topic
};
QString EndReasonText(EndReason reason);

struct RunStart {
    QUuid id;           // unique across stations; made by whoever attaches a station to a run
    QDateTime at;       // when the input went on (any time zone; kept in UTC)
    int intervalMs;     // the poll interval in force
    double minVoltage;  // volts
    run::Labels labels; // what the run tests
};

struct Reading {
    std::int64_t index; // within the run, from 0
    frames::ReplyFields raw;
    QDateTime at; // when the reply arrived
    bool logged;  // written to the local log
    double ah;    // the run's charge so far
    double wh;    // and its energy
};

struct RunEnd {
    EndReason reason;
    QString detail;
    QDateTime at;
    double ah;
    double wh;
    std::int64_t readings;
};

// The raw fields in SI units.
inline double Amps(const frames::ReplyFields& f) {
    return f.currentMilliamps / 1000.0;
}
inline double Volts(const frames::ReplyFields& f) {
    return f.voltageMillivolts / 1000.0;
}
inline double Watts(const frames::ReplyFields& f) {
    return f.powerDeciwatts / 10.0;
}

// Something that follows runs. Called on the run's thread, in the order things happened;
// an implementation must never block there (no network, no waiting for a lock).
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void RunStarted(const RunStart& start) = 0;
    virtual void ReadingTaken(const Reading& reading) = 0;
    // The line fell silent ("no reply"), or answers again.
    virtual void LineSilent(const QString& reason) = 0;
    virtual void LineAnswering() = 0;
    // Readings could not be logged locally, or are logged again.
    virtual void LoggingFailed(const QString& reason) = 0;
    virtual void LoggingResumed() = 0;
    virtual void RunEnded(const RunEnd& end) = 0;
};

} // namespace lab
