#pragma once

#include "FrontEnd.h"
#include "LoadLine.h"

#include <QList>
#include <QString>

class Desktop;

// How a front end dies in a trial: signals from outside, or a fault from inside a library
// (fault_shim.cpp, preloaded).
enum class Death { Kill, Segv, Abort, Oom, LibraryExit, LibraryCrash };
QString DeathName(Death death);
// What the guard should say of the death, as HowItEnded() words it.
QString DeathStatusText(Death death);

// One death of a polling front end and what the load saw.
struct DeathTrial {
    bool ran = false;
    QString why;                  // when it did not run as planned
    QString note;                 // e.g. why the OOM row fell back to SIGKILL
    QList<LoadLine::Frame> after; // frames that arrived after the death
    // The signal sent, or the fault begun inside; for the OOM killer, when its kill showed in
    // the group's count (to a millisecond).
    qint64 deathNs = -1;
    qint64 fromNs = -1;     // frames from here on count as after the death (the fault's start)
    qint64 guardEndNs = -1; // the guard's end
    QString err;            // the program's standard error, the guard's line included
    pid_t guardPid = -1;
    pid_t programPid = -1;
    QString link; // the port's path, as the guard names it

    // After the death, at most the program's last status requests, then "Load OFF" and "Self
    // Control", and nothing after them.
    bool loadOff() const;
    // From the death to the last frame's arrival, and to the guard's end, in ms.
    double lastFrameMs() const;
    double guardOutlivedMs() const;
};

// Starts the front end against a fresh load line in `dir`, lets it poll, ends it by `death`,
// and waits for the guard to act and go (the shim is the fault library's path).
DeathTrial RunDeathTrial(FrontEnd::Kind kind, Death death, const Desktop* desktop,
                         const QString& dir, const QString& shim);
