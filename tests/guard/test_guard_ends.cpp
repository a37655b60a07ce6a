// The load goes off when a front end dies, and only then: each row starts drenavo-cli or the
// window (under Xvfb) against a load on a pseudo-terminal, lets it poll, ends it one way, and
// checks what reached the load after that end, how soon, and that the guard went too.
//  - Deaths (SIGKILL, SIGSEGV, the OOM killer, and from inside a library an abort, a crash and
//    an _exit): "Load OFF" then "Self Control" within 200 ms of the death, nothing after them,
//    the guard gone within 1 s, its line in the log naming the device and how the program ended.
//  - A re-plugged adapter, then SIGKILL: the two frames on the new device. A guard killed on
//    its own is replaced, and the new one acts.
//  - A second program while the guard holds the port (the program alive, then dead with its
//    guard stopped): refused, naming the holder; once the guard has gone, it gets the port.
//  - A frozen program (SIGSTOP) with a 1 s stall window: the two frames after about 1 s, the
//    guard stays, and the program's own orderly end after SIGCONT adds only its own frames.
//  - The window killed before any run: nothing sent. Orderly ends: only the program's frames.
#include "DeathTrial.h"
#include "Desktop.h"
#include "FrontEnd.h"
#include "LoadLine.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

enum class Ending {
    // The deaths come first, in Death's order.
    Replug = 100,
    GuardKilled,
    SecondProgram,
    Stall,
    NeverArmed,
    Term,
    Interrupt,
    Duration,
    Close,
    LoadOffClose,
};

constexpr Death kDeaths[] = {Death::Kill,  Death::Segv,        Death::Oom,
                             Death::Abort, Death::LibraryExit, Death::LibraryCrash};

// The control frames among `frames` from index `from`, by name.
QString ControlNames(const QList<LoadLine::Frame>& frames, qsizetype from = 0) {
    QList<LoadLine::Frame> control;
    for (qsizetype i = from; i < frames.size(); ++i)
        if (!LoadLine::IsRequest(frames[i].bytes)) control << frames[i];
    return LoadLine::Names(control);
}

qsizetype LastOn(const QList<LoadLine::Frame>& frames) {
    for (qsizetype i = frames.size() - 1; i >= 0; --i)
        if (frames[i].bytes == LoadLine::Control(3)) return i;
    return -1;
}

qsizetype FirstAt(const QList<LoadLine::Frame>& frames, qint64 ns) {
    qsizetype i = 0;
    while (i < frames.size() && frames[i].atNs < ns)
        ++i;
    return i;
}

struct OffRun {
    int code = -1;
    QString err;
};

// drenavo-cli off on the port: a second program that wants it.
OffRun Off(const QString& port) {
    QProcess p;
    p.start(FrontEnd::CliProgram(), {QStringLiteral("off"), QStringLiteral("--port"), port});
    OffRun r;
    if (!p.waitForFinished(15000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class GuardEnds : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Desktop> desktop_;
    int row_ = 0;

    QString rowDir() {
        const QString d = dir_.filePath(QStringLiteral("row%1").arg(++row_));
        QDir().mkpath(d);
        return d;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Guards whose program died are handed to the test, which reaps them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // A crash writes no core file here: the guard hears of the end once a dump is written.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        desktop_ = std::make_unique<Desktop>();
    }

    void ends_data() {
        QTest::addColumn<int>("front");
        QTest::addColumn<int>("ending");
        for (const FrontEnd::Kind kind : {FrontEnd::Kind::Cli, FrontEnd::Kind::Window}) {
            const QString front = FrontEnd::Name(kind) + QStringLiteral(": ");
            auto row = [&](const QString& name, int ending) {
                QTest::newRow(qPrintable(front + name)) << int(kind) << ending;
            };
            for (const Death death : kDeaths)
                row(DeathName(death), int(death));
            row(QStringLiteral("re-plugged adapter, then SIGKILL"), int(Ending::Replug));
            row(QStringLiteral("the guard killed, then the program"), int(Ending::GuardKilled));
            row(QStringLiteral("a second program while the guard holds the port"),
                int(Ending::SecondProgram));
            row(QStringLiteral("frozen with a 1 s stall window"), int(Ending::Stall));
            row(QStringLiteral("orderly: SIGTERM"), int(Ending::Term));
            if (kind == FrontEnd::Kind::Cli) {
                row(QStringLiteral("orderly: SIGINT"), int(Ending::Interrupt));
                row(QStringLiteral("orderly: --duration"), int(Ending::Duration));
            } else {
                row(QStringLiteral("SIGKILL before any run"), int(Ending::NeverArmed));
                row(QStringLiteral("orderly: Close"), int(Ending::Close));
                row(QStringLiteral("orderly: Load OFF, then Close"), int(Ending::LoadOffClose));
            }
        }
    }

    void ends() {
        QFETCH(int, front);
        QFETCH(int, ending);
        const auto kind = FrontEnd::Kind(front);
        if (kind == FrontEnd::Kind::Window && desktop_->display().isEmpty())
            QSKIP(qPrintable(desktop_->why()));
        const QString dir = rowDir();

        if (ending < int(Ending::Replug)) {
            const auto death = Death(ending);
            const DeathTrial t =
                RunDeathTrial(kind, death, desktop_.get(), dir, QStringLiteral(FAULT_SHIM));
            QVERIFY2(t.ran, qPrintable(t.why));
            if (!t.note.isEmpty()) qInfo("%s", qPrintable(t.note));
            qInfo("last frame %.1f ms after the death, the guard gone after %.1f ms",
                  t.lastFrameMs(), t.guardOutlivedMs());
            const QString said =
                t.err + QStringLiteral("\nframes after the death: ") + LoadLine::Names(t.after);
            QVERIFY2(t.loadOff(), qPrintable(said));
            QVERIFY2(t.lastFrameMs() <= 200,
                     qPrintable(QStringLiteral("%1 ms from the death").arg(t.lastFrameMs())));
            QVERIFY2(t.guardOutlivedMs() >= 0 && t.guardOutlivedMs() <= 1000,
                     qPrintable(QStringLiteral("the guard ended %1 ms after the program")
                                    .arg(t.guardOutlivedMs())));
            const QString status = t.note.contains(QLatin1String("SIGKILL sent"))
                                       ? DeathStatusText(Death::Kill)
                                       : DeathStatusText(death);
            const QString line =
                QStringLiteral("%1 (pid %2) ended without closing its port (%3); sent Load OFF "
                               "and Self Control to %4")
                    .arg(kind == FrontEnd::Kind::Cli ? QStringLiteral("drenavo-cli")
                                                     : QStringLiteral("Drenavo"))
                    .arg(t.programPid)
                    .arg(status, t.link);
            QVERIFY2(t.err.contains(line), qPrintable(t.err));
            return;
        }

        LoadLine line(dir + QStringLiteral("/com1"));
        QVERIFY(line.isOpen());
        FrontEnd program(kind, desktop_.get(), line, dir);
        FrontEnd::Options options;
        if (ending == int(Ending::Stall)) {
            options.cliArgs << QStringLiteral("--guard-stall") << QStringLiteral("1");
            options.settings << QStringLiteral("[serial]") << QStringLiteral("guard_stall_s=1");
        }
        if (ending == int(Ending::Duration))
            options.cliArgs << QStringLiteral("--duration") << QStringLiteral("2s");
        options.loadOn = ending != int(Ending::NeverArmed);
        QVERIFY2(program.start(options), qPrintable(program.why()));
        Spawned& process = program.process();
        Watched guard(FindGuard(program.pid()));
        QVERIFY2(guard.valid(), "no guard beside the program");

        switch (Ending(ending)) {
        case Ending::Replug: {
            line.replug();
            // The program finds the adapter back and polls on.
            QVERIFY2(line.waitFor(
                         [](const auto& f) {
                             int polls = 0;
                             for (const LoadLine::Frame& x : f)
                                 polls += x.pty == 1 && LoadLine::IsRequest(x.bytes);
                             return polls >= 3;
                         },
                         15000),
                     qPrintable(program.errText()));
            const qint64 death = MonotonicNs();
            process.signal(SIGKILL);
            QVERIFY(guard.waitEnd(2000) >= 0);
            QVERIFY(line.waitHungUp(2000));
            const QList<LoadLine::Frame> frames = line.frames();
            const qsizetype from = FirstAt(frames, death);
            QCOMPARE(ControlNames(frames, from), QStringLiteral("M2 M0"));
            QCOMPARE(frames.last().pty, 1);
            QVERIFY(frames.last().atNs - death <= 200'000'000);
            QVERIFY2(program.errText().contains(
                         QStringLiteral("sent Load OFF and Self Control to ") + line.link()),
                     qPrintable(program.errText()));
            break;
        }
        case Ending::GuardKilled: {
            // The library starts another guard, which knows the run is on.
            const pid_t first = guard.pid();
            ::kill(first, SIGKILL);
            QVERIFY(guard.waitEnd(2000) >= 0);
            pid_t second = -1;
            QVERIFY(line.waitFor(
                [&](const auto&) {
                    second = FindGuard(program.pid());
                    return second > 0 && second != first;
                },
                5000));
            Watched next(second);
            const qint64 death = MonotonicNs();
            process.signal(SIGKILL);
            QVERIFY(next.waitEnd(2000) >= 0);
            QVERIFY(line.waitHungUp(2000));
            QCOMPARE(ControlNames(line.frames(), FirstAt(line.frames(), death)),
                     QStringLiteral("M2 M0"));
            QVERIFY(line.frames().last().atNs - death <= 200'000'000);
            break;
        }
        case Ending::SecondProgram: {
            const OffRun alive = Off(line.link());
            QCOMPARE(alive.code, 1);
            QVERIFY2(alive.err.contains(
                         QStringLiteral("in use by another program (pid %1)").arg(program.pid())),
                     qPrintable(alive.err));
            QCOMPARE(alive.err.count(u'\n'), 1);
            // The program dies while its guard is stopped: the guard alone holds the port.
            ::kill(guard.pid(), SIGSTOP);
            const qint64 death = MonotonicNs();
            process.signal(SIGKILL);
            QVERIFY(process.waitEnd(5000) >= 0);
            process.reap();
            const OffRun orphan = Off(line.link());
            ::kill(guard.pid(), SIGCONT);
            QCOMPARE(orphan.code, 1);
            QVERIFY2(orphan.err.contains(
                         QStringLiteral("in use by another program (pid %1)").arg(guard.pid())),
                     qPrintable(orphan.err));
            QVERIFY(guard.waitEnd(3000) >= 0);
            const OffRun after = Off(line.link());
            QVERIFY2(after.code == 0, qPrintable(after.err));
            // The line still reads as hung up from the guard's end until the reader has taken
            // the second program's frames, so wait for the frames themselves.
            line.waitFor(
                [&](const auto& f) {
                    return ControlNames(f, FirstAt(f, death)) == QLatin1String("M2 M0 M2 M0");
                },
                3000);
            QCOMPARE(ControlNames(line.frames(), FirstAt(line.frames(), death)),
                     QStringLiteral("M2 M0 M2 M0"));
            break;
        }
        case Ending::Stall: {
            const qint64 stop = MonotonicNs();
            process.signal(SIGSTOP);
            QVERIFY2(line.waitFor(
                         [&](const auto& f) {
                             return ControlNames(f, FirstAt(f, stop)) == QLatin1String("M2 M0");
                         },
                         3000),
                     qPrintable(program.errText()));
            const qint64 pairMs = (line.frames().last().atNs - stop) / 1'000'000;
            QVERIFY2(
                pairMs >= 500 && pairMs <= 1200,
                qPrintable(QStringLiteral("the frames came %1 ms after the stop").arg(pairMs)));
            // The guard says so once its frames are out: the line may have them first.
            const QString said =
                QStringLiteral("has not been heard from for 1 s while a run was on "
                               "(stopped or stuck); sent Load OFF and Self Control to ") +
                line.link();
            QTRY_VERIFY2_WITH_TIMEOUT(program.errText().contains(said),
                                      qPrintable(program.errText()), 3000);
            QVERIFY(guard.waitEnd(0) < 0); // it stays for the program's end
            // Woken, the program polls on and ends the orderly way: its own two frames alone.
            const qsizetype seen = line.frames().size();
            process.signal(SIGCONT);
            QVERIFY(line.waitFor([&](const auto& f) { return f.size() > seen + 2; }, 5000));
            process.signal(SIGTERM);
            QVERIFY(process.waitEnd(15000) >= 0);
            QVERIFY(guard.waitEnd(1000) >= 0);
            QVERIFY(line.waitHungUp(2000));
            QCOMPARE(ControlNames(line.frames(), FirstAt(line.frames(), stop)),
                     QStringLiteral("M2 M0 M2 M0"));
            QCOMPARE(program.errText().count(QLatin1String("drenavo-guard[")), 1);
            break;
        }
        case Ending::NeverArmed: {
            const qint64 death = MonotonicNs();
            process.signal(SIGKILL);
            const qint64 gone = guard.waitEnd(2000);
            QVERIFY(gone >= 0 && gone - death <= 1'000'000'000);
            QVERIFY(line.waitHungUp(2000));
            QCOMPARE(ControlNames(line.frames(), FirstAt(line.frames(), death)), QString());
            QVERIFY2(!program.errText().contains(QLatin1String("drenavo-guard")),
                     qPrintable(program.errText()));
            break;
        }
        default: {
            // Orderly ends: the program's own closing frames after the last "input on", nothing
            // from the guard, which is gone by the time the program is.
            QString expected = QStringLiteral("M2 M0");
            int code = 0;
            switch (Ending(ending)) {
            case Ending::Term:
                process.signal(SIGTERM);
                code = kind == FrontEnd::Kind::Cli ? 0 : 143;
                break;
            case Ending::Interrupt:
                process.signal(SIGINT);
                break;
            case Ending::Close:
                program.pressClose();
                break;
            case Ending::LoadOffClose: {
                const int before = line.frames().size();
                program.pressLoadOff();
                QVERIFY(line.waitFor(
                    [&](const auto& f) { return ControlNames(f, before) == QLatin1String("M2"); },
                    5000));
                program.pressClose();
                expected = QStringLiteral("M2 M2 M0");
                break;
            }
            default:
                break; // --duration ends it
            }
            const qint64 end = process.waitEnd(20000);
            QVERIFY2(end >= 0, "the program did not end");
            const qint64 guardEnd = guard.waitEnd(1000);
            QVERIFY2(guardEnd >= 0 && guardEnd - end <= 1'000'000'000, "the guard stayed");
            const int status = process.reap();
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == code,
                     qPrintable(QStringLiteral("wait status %1").arg(status)));
            QVERIFY(line.waitHungUp(2000));
            const QList<LoadLine::Frame> frames = line.frames();
            QCOMPARE(ControlNames(frames, LastOn(frames) + 1), expected);
            QVERIFY2(!program.errText().contains(QLatin1String("drenavo-guard")),
                     qPrintable(program.errText()));
            break;
        }
        }
    }
};

QTEST_GUILESS_MAIN(GuardEnds)
#include "test_guard_ends.moc"
