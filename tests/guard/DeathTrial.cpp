/*
 * Runs one trial in which a polling front end dies, recording which frames the load saw afterwards
 * and when the guard ended. RunDeathTrial opens a LoadLine, starts a FrontEnd against it, and ends
 * the program either by a signal or by a fault raised inside a preloaded library. It then waits
 * for the guard and the program to end and for the line to hang up, and copies the frames stamped
 * from the death on. The DeathTrial methods judge those frames and times, while DeathName and
 * DeathStatusText give each Death a label and its expected ending.
 */
#include "DeathTrial.h"

#include "MemoryCage.h"

#include <QDeadlineTimer>
#include <QFile>
#include <csignal>

QString DeathName(Death death) {
    switch (death) {
    case Death::Kill:
        return QStringLiteral("SIGKILL while polling");
    case Death::Segv:
        return QStringLiteral("SIGSEGV");
    case Death::Abort:
        return QStringLiteral("abort inside a library");
    case Death::Oom:
        return QStringLiteral("the out-of-memory killer");
    case Death::LibraryExit:
        return QStringLiteral("_exit inside a library");
    case Death::LibraryCrash:
        return QStringLiteral("a crash inside a library");
    }
    return {};
}

// Several deaths share one ending: Kill and Oom map to SIGKILL, Segv and LibraryCrash to SIGSEGV.
// Only LibraryExit ends with an exit status rather than a signal.
QString DeathStatusText(Death death) {
    switch (death) {
    case Death::Kill:
    case Death::Oom:
        return QStringLiteral("killed by signal 9 (SIGKILL)");
    case Death::Segv:
    case Death::LibraryCrash:
        return QStringLiteral("killed by signal 11 (SIGSEGV)");
    case Death::Abort:
        return QStringLiteral("killed by signal 6 (SIGABRT)");
    case Death::LibraryExit:
        return QStringLiteral("exited with status 3");
    }
    return {};
}

bool DeathTrial::loadOff() const {
    // Skips the status requests at the front, then requires exactly two frames left: Control(2)
    // followed by Control(0). For example, REQ REQ M2 M0 passes, while M2 M0 REQ and REQ M2 both
    // fail.
    qsizetype first = 0;
    while (first < after.size() && LoadLine::IsRequest(after[first].bytes))
        ++first;
    return after.size() - first == 2 && after[first].bytes == LoadLine::Control(2) &&
           after[first + 1].bytes == LoadLine::Control(0);
}

double DeathTrial::lastFrameMs() const {
    // Returns -1 when nothing arrived or no death time was set; otherwise it converts nanoseconds
    // to ms, so 250000000 ns becomes 250 ms.
    return after.isEmpty() || deathNs < 0 ? -1 : double(after.last().atNs - deathNs) / 1e6;
}

double DeathTrial::guardOutlivedMs() const {
    return guardEndNs < 0 || deathNs < 0 ? -1 : double(guardEndNs - deathNs) / 1e6;
}

DeathTrial RunDeathTrial(FrontEnd::Kind kind, Death death, const Desktop* desktop,
                         const QString& dir, const QString& shim) {
    DeathTrial trial;
    LoadLine line(dir + QStringLiteral("/com1"));
    if (!line.isOpen()) {
        trial.why = QStringLiteral("no pseudo-terminal");
        return trial;
    }
    FrontEnd front(kind, desktop, line, dir);
    FrontEnd::Options options;
    const QString when = dir + QStringLiteral("/fault-now");
    QFile::remove(when);
    // Only the four deaths raised inside a library get a fault name. Kill and Segv are sent from
    // here as signals, so they preload nothing.
    const char* fault = death == Death::Abort          ? "abort"
                        : death == Death::Oom          ? "oom"
                        : death == Death::LibraryExit  ? "exit"
                        : death == Death::LibraryCrash ? "segv"
                                                       : nullptr;
    if (fault != nullptr)
        options.env << QStringLiteral("LD_PRELOAD=") + shim
                    << QStringLiteral("DRENAVO_TEST_FAULT=") + QLatin1String(fault)
                    << QStringLiteral("DRENAVO_TEST_FAULT_WHEN=") + when;
    // In a sanitizer build: a crash ends the program as it ends the installed one (not with the
    // runtime's report and exit status 1), and the preloaded shim may come before the runtime.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    // Appends to any ASAN_OPTIONS already set, adding the ':' separator only when there was a
    // value.
    options.env << QStringLiteral("ASAN_OPTIONS=") + asan + (asan.isEmpty() ? "" : ":") +
                       QStringLiteral("handle_segv=0:verify_asan_link_order=0");
    if (!front.start(options)) {
        trial.why = front.why();
        return trial;
    }
    trial.programPid = front.pid();
    trial.link = line.link();
    // The guard is looked up from the program's pid; without a live guard there is nothing to
    // judge, so the trial stops.
    trial.guardPid = FindGuard(front.pid());
    Watched guard(trial.guardPid);
    if (!guard.valid()) {
        trial.why = QStringLiteral("no guard beside the program");
        return trial;
    }

    Spawned& program = front.process();
    if (death == Death::Kill || death == Death::Segv) {
        // The time is taken before the signal is sent, so deathNs never lies after the death
        // itself.
        trial.deathNs = MonotonicNs();
        program.signal(death == Death::Kill ? SIGKILL : SIGSEGV);
    } else {
        std::unique_ptr<MemoryCage> cage;
        if (death == Death::Oom) {
            // 64 << 20 bytes is 64 MiB for the program's memory group.
            cage = std::make_unique<MemoryCage>(64 << 20);
            if (!cage->take(program.pid())) {
                trial.note = QStringLiteral("no memory cgroup to fill (%1): SIGKILL sent as the "
                                            "OOM killer sends it")
                                 .arg(cage->why());
                trial.deathNs = MonotonicNs();
                program.signal(SIGKILL);
            }
        }
        // deathNs is still -1 here unless the OOM fallback has already sent SIGKILL; in that case
        // the fault path below is skipped.
        if (trial.deathNs < 0) {
            QFile(when).open(QIODevice::WriteOnly); // the next status request faults
            qint64 killedNs = -1;
            if (cage) {
                // The kill shows in the group's count the moment it is made.
                for (QDeadlineTimer d(20000); !d.hasExpired() && killedNs < 0;) {
                    if (cage->oomKills() > 0)
                        killedNs = MonotonicNs();
                    else if (program.waitEnd(1) >= 0)
                        break;
                }
                if (killedNs < 0)
                    trial.note = QStringLiteral("the program ended, but not by the OOM killer");
            }
            const qint64 endNs = program.waitEnd(20000);
            if (endNs < 0) {
                trial.why = QStringLiteral("the fault did not end the program");
                return trial;
            }
            // The shim noted when it began the fault.
            const qint64 faultNs = ReadText(when + QStringLiteral(".at")).trimmed().toLongLong();
            // Uses the shim's own time when the file holds a positive number; any other text gives
            // 0 from toLongLong, and the program's end time is used instead.
            trial.fromNs = faultNs > 0 ? faultNs : endNs;
            // deathNs becomes the moment the OOM kill showed when there was one, otherwise the
            // fault's start; fromNs stays the fault's start either way.
            trial.deathNs = killedNs >= 0 ? killedNs : trial.fromNs;
        }
    }
    // For signal deaths, frames count from the moment of the signal itself.
    if (trial.fromNs < 0) trial.fromNs = trial.deathNs;
    // Nothing of the program's is reaped before the guard has ended: its status stays there.
    trial.guardEndNs = guard.waitEnd(5000);
    program.waitEnd(5000);
    // With both gone no one holds the line any more: the load has all there was once it has read
    // to the end.
    line.waitHungUp(2000);
    for (const LoadLine::Frame& f : line.frames())
        if (f.atNs >= trial.fromNs) trial.after << f;
    program.reap();
    trial.err = front.errText();
    // ran is set only here; every early return leaves it false, with why set.
    trial.ran = true;
    return trial;
}
