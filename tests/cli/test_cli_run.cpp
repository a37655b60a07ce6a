// drenavo-cli run against the simulated load on a pseudo-terminal: the protection stop, a
// signal, a silent line, a duration, and options or a port that are refused; drenavo-cli off.
#include "CliProcess.h"
#include "SimProcess.h"
#include "StoreTestSupport.h"
#include "run/ReadingText.h"
#ifdef WITH_PRIVATE_BUS
#include "PrivateBus.h"
#include "StandInLogind.h"
#endif

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

// Each test function gets a fresh log from init and, where it calls StartBattery, a simulated load
// that cleanup ends. RunCli is used when only the finished run matters; a QProcess is used when
// the test must signal or watch drenavo-cli while it runs.
class CliRunTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Path of this test's log, made in init with a counter that only grows, so every test function
    // and data row writes to a file of its own in dir.
    QString log;
    // Null until StartBattery runs, and reset in cleanup, so a test without a load leaves it
    // empty.
    std::unique_ptr<SimProcess> sim;
    // Reading standard error drains it, so everything read so far is kept here and the whole
    // history is parsed on each call.
    QByteArray simErr;

    // A battery that falls from 12.6 V at 1 A, ten simulated minutes per real second.
    bool StartBattery(const QStringList& extra = {}) {
        // Assigning to the unique_ptr releases any earlier simulator before the new one starts.
        sim = std::make_unique<SimProcess>();
        // Cleared so that Modes reports only what this simulator was told.
        simErr.clear();
        // Any extra options, such as --link or --silent-after, follow the defaults.
        return sim->start(QStringList{"--verbose", "--current-ma", "1000", "--capacity-mah", "2000",
                                      "--time-scale", "600"} +
                          extra);
    }
    // Appends whatever the simulator has written since the last call, then parses all of it, so
    // calling it several times in one expression still sees every mode.
    QList<int> Modes() {
        simErr += sim->process().readAllStandardError();
        return ModesSeen(simErr);
    }
    // The load got the input on first, and off then panel control last.
    void ExpectOnThenOffAndPanel() {
        // Retried for up to 5 s until the last two modes are 2 then 0; the two checks after it
        // then require the first to be 3 and exactly three modes in all, so nothing else reached
        // the load.
        QTRY_VERIFY_WITH_TIMEOUT(
            Modes().size() >= 3 && Modes().mid(Modes().size() - 2) == (QList<int>{2, 0}), 5000);
        QCOMPARE(Modes().first(), 3);
        QCOMPARE(Modes().size(), 3);
    }
    // An unopenable file gives an empty list, so polling before the run has made the file is
    // harmless; empty lines are skipped, so the trailing newline adds no row and row 0 is the
    // header.
    static QStringList CsvRows(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    // Runs before every test function and every data row, so LogRows counts only the current run's
    // rows.
    void init() {
        QVERIFY(dir.isValid());
        static int made = 0;
        log = dir.filePath(QStringLiteral("log-%1.mdb").arg(++made));
        QVERIFY(storetest::MakeDatabase(log));
    }
    // Runs even after a failed QVERIFY returns early, so no simulator outlives its test.
    void cleanup() {
        if (sim) sim->terminate();
        sim.reset();
    }

    void protectionStopAfterTheDesignedCount() {
        QVERIFY(StartBattery());
        const QString csv = dir.filePath("protection.csv");
        // 100 ms x 21 = 2100 ms is the first count beyond 2000 ms.
        const CliResult r =
            RunCli({"run", "--port", sim->device(), "--interval", "100", "--min-voltage", "11.5",
                    "--protect-ms", "2000", "--db", log, "--csv", csv});
        QVERIFY2(r.finished, r.err.constData());
        // Status 2 together with "end: protection stop" is how a protection stop is told apart
        // from the other endings.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.out.contains("end:            protection stop"), r.out.constData());
        ExpectOnThenOffAndPanel();

        const QStringList rows = CsvRows(csv);
        // The header, the 21 low readings and at least one reading above 11.5 V before them.
        QVERIFY(rows.size() > 22);
        QCOMPARE(rows.first(), QStringLiteral("time,elapsed_s,volts,amps,watts,ah,wh"));
        const QList<QStringList> logged = LogRows(log);
        // One logged row per CSV data row; the header has no logged row.
        QCOMPARE(logged.size(), rows.size() - 1);

        const QChar point = u'.'; // the log's one form, whatever the locale
        int low = 0;
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList c = rows[i].split(u',');
            QCOMPARE(c.size(), 7);
            // Rounding keeps a value such as 12.345 at 12345 rather than 12344.
            const auto thousandths = [](const QString& s) { return qRound64(s.toDouble() * 1000); };
            const auto mv = std::int32_t(thousandths(c[2]));
            // The CSV's reading is the logged one: the same row, in the same order.
            const QStringList& row = logged[i - 1];
            // Logged IDs count from 0, so CSV row i holds ID i - 1.
            QCOMPARE(row[0], QString::number(i - 1));
            QCOMPARE(row[1], run::VoltageText(mv, point));
            QCOMPARE(row[2], run::CurrentText(quint16(thousandths(c[3])), point));
            // Power is compared in tenths: "12.3" becomes 123.
            QCOMPARE(row[3], run::PowerText(quint16(qRound64(c[4].toDouble() * 10)), point));
            QCOMPARE(c[3], QStringLiteral("1.000"));
            // With readings every 100 ms, exactly 21 at or below 11.5 V shows the stop came on the
            // first count past 2000 ms, neither earlier nor later.
            if (mv <= 11'500) ++low;
        }
        QCOMPARE(low, 21);
        QVERIFY(rows.last().split(u',')[2].toDouble() <= 11.5);

        // Constant current: the charge is the current times the time it flowed.
        const QStringList summary = QString::fromUtf8(r.out).split(u'\n');
        const QString durationLine = summary.filter(QStringLiteral("duration:")).value(0);
        // Takes the number right after the first '(' up to the next space.
        const double seconds = durationLine.section(u'(', 1).section(u' ', 0, 0).toDouble();
        // Takes the first word after the first colon of the capacity line.
        const double ah = summary.filter(QStringLiteral("capacity:"))
                              .value(0)
                              .section(u':', 1)
                              .trimmed()
                              .section(u' ', 0, 0)
                              .toDouble();
        QVERIFY(seconds > 2);
        // At 1 A the charge in Ah is seconds / 3600, allowed 1% either way: 7.2 s gives 0.002 Ah,
        // give or take 0.00002.
        QVERIFY2(qAbs(ah - seconds / 3600.0) <= 0.01 * seconds / 3600.0,
                 qPrintable(QStringLiteral("%1 Ah in %2 s").arg(ah).arg(seconds)));
        const double lastRowAh = rows.last().split(u',')[5].toDouble();
        const double lastRowS = rows.last().split(u',')[1].toDouble();
        // The same rule holds on the last CSV row, using its elapsed_s and ah columns.
        QVERIFY(qAbs(lastRowAh - lastRowS / 3600.0) <= 0.01 * lastRowS / 3600.0);
    }

    void signalEndsWithOffPanelAndSummary() {
        QVERIFY(StartBattery());
#ifdef WITH_PRIVATE_BUS
        // The whole run holds the sleep inhibitor.
        PrivateBus bus;
        QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.error()));
        StandInLogind logind(bus.address());
        QVERIFY(logind.isServing());
        // Set before the start so that the child inherits it; clearing it later leaves the running
        // child's copy untouched.
        qputenv("DRENAVO_LOGIND_BUS", bus.address().toUtf8());
#endif
        const QString csv = dir.filePath("signal.csv");
        QProcess cli;
        cli.start(CliProgram(),
                  {"run", "--port", sim->device(), "--db", log, "--csv", csv, "--duration", "1h"});
        QVERIFY(cli.waitForStarted(5000));
        // A header and three readings mean the run is polling before it is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(CsvRows(csv).size() >= 4, 10000);
#ifdef WITH_PRIVATE_BUS
        qunsetenv("DRENAVO_LOGIND_BUS");
        QTRY_COMPARE_WITH_TIMEOUT(logind.heldCount(), 1, 5000);
        QCOMPARE(logind.inhibitors().size(), 1);
        QCOMPARE(logind.inhibitors().first().who, QStringLiteral("drenavo-cli"));
        QCOMPARE(logind.inhibitors().first().what, QStringLiteral("sleep"));
#endif
        // On Unix terminate sends SIGTERM, which the summary must then name.
        cli.terminate();
        QVERIFY(cli.waitForFinished(10000));
#ifdef WITH_PRIVATE_BUS
        // The inhibitor must be released once the program has exited.
        QTRY_COMPARE_WITH_TIMEOUT(logind.heldCount(), 0, 5000);
#endif
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(out.contains("end:            signal (SIGTERM)"), out.constData());
        QVERIFY(out.contains("capacity:"));
        ExpectOnThenOffAndPanel();
        // Log and CSV agree, so the last reading before the signal reached both.
        QCOMPARE(LogRows(log).size(), CsvRows(csv).size() - 1);
    }

    // Ctrl-C pressed again and again while the program shuts down: the shutdown goes on to its
    // end, the load gets its closing frames and the log is closed cleanly.
    void furtherSignalsDuringShutdownAreIgnored() {
        QVERIFY(StartBattery());
        QProcess cli;
        cli.start(CliProgram(), {"run", "--port", sim->device(), "--db", log});
        QVERIFY(cli.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(LogRows(log).size() >= 3, 10000);
        ::kill(pid_t(cli.processId()), SIGINT);
        QElapsedTimer since;
        since.start();
        while (cli.state() != QProcess::NotRunning && since.elapsed() < 3000) {
            ::kill(pid_t(cli.processId()), SIGINT);
            cli.waitForFinished(2);
        }
        // If it is still running after the 3 s of signals, it gets up to 10 s more to finish.
        QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(10000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QVERIFY(cli.readAllStandardOutput().contains("end:            signal (SIGINT)"));
        ExpectOnThenOffAndPanel();
        // A leftover write-ahead file next to the log would mean the log was not closed.
        QVERIFY(!QFile::exists(log + QStringLiteral("-wal")));
    }

    // The adapter is pulled mid-run and plugged back in at the same link: the run says so,
    // waits, and polls on once it is back; the end still reaches the load.
    void lostAdapterComesBack() {
        const QString link = dir.filePath("ttyUSB-link");
        QVERIFY(StartBattery({"--link", link}));
        QProcess cli;
        cli.start(CliProgram(), {"run", "--port", link, "--db", log, "--duration", "1h",
                                 "--line-timeout", "60s"});
        QVERIFY(cli.waitForStarted(5000));
        QByteArray err;
        // Keeps all standard error read so far, since each read drains it.
        const auto said = [&](const char* text) {
            err += cli.readAllStandardError();
            return err.contains(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(LogRows(log).size() >= 3, 10000);
        ::kill(pid_t(sim->process().processId()), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(said("is gone"), 10000);
        const auto rowsWhileGone = LogRows(log).size();
        ::kill(pid_t(sim->process().processId()), SIGUSR2);
        QTRY_VERIFY_WITH_TIMEOUT(said("is back"), 10000);
        // Three more rows than were logged during the gap show that polling really resumed.
        QTRY_VERIFY_WITH_TIMEOUT(LogRows(log).size() >= rowsWhileGone + 3, 10000);
        cli.terminate();
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        // Only the closing pair is checked here, because the lost link may bring more modes than
        // the usual three.
        QTRY_VERIFY_WITH_TIMEOUT(Modes().mid(Modes().size() - 2) == (QList<int>{2, 0}), 5000);
    }

    void silentLineEndsWithStatus3() {
        // The simulator answers five requests and then falls silent, so exactly five readings
        // reach the summary and the log.
        QVERIFY(StartBattery({"--silent-after", "5"}));
        const CliResult r =
            RunCli({"run", "--port", sim->device(), "--db", log, "--line-timeout", "1s", "--json"});
        QVERIFY2(r.finished, r.err.constData());
        // Status 3 is the "line lost" ending, reached after one silent second.
        QCOMPARE(r.exitCode, 3);
        const QJsonObject summary = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(summary.value("end").toString(), QStringLiteral("line lost"));
        QCOMPARE(summary.value("readings").toInt(), 5);
        // About five requests go out in the silent second; the last may still be awaited.
        QVERIFY(summary.value("replies_missed").toInt() >= 3);
        ExpectOnThenOffAndPanel();
        QCOMPARE(LogRows(log).size(), 5);
    }

    void durationEndsWithStatus0() {
        QVERIFY(StartBattery());
        // Maps --com 7 to the simulator's device, the way the window names its ports.
        qputenv("DRENAVO_COM7", sim->device().toLocal8Bit()); // the window's port map
        const CliResult r = RunCli(
            {"run", "--com", "7", "--no-log", "--duration", "1500ms", "--json", "--csv", "-"},
            30000);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exitCode, 0);
        // CSV on standard output, so the summary went to standard error.
        QVERIFY(r.out.startsWith("time,elapsed_s,"));
        const QJsonObject summary =
            QJsonDocument::fromJson(r.err.mid(r.err.lastIndexOf("{"))).object();
        QCOMPARE(summary.value("end").toString(), QStringLiteral("duration"));
        QVERIFY(summary.value("duration_s").toDouble() >= 1.5);
        // One reading per CSV line after the header.
        QCOMPARE(summary.value("readings").toInt(), r.out.count('\n') - 1);
        QCOMPARE(summary.value("max_volts").toDouble() <= 12.6, true);
        ExpectOnThenOffAndPanel();
    }

    // A command line that cannot be followed exits 2, a run that cannot start 1; either way in
    // one line, before anything reaches the load or the log.
    void refusedWithOneLineAndNothingLogged_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("status");
        QTest::newRow("bad baud") << QStringList{"run", "--port", "/dev/null", "--baud", "x"}
                                  << "drenavo-cli run: --baud 'x': expected a baud rate" << 2;
        QTest::newRow("unknown option") << QStringList{"run", "--com", "1", "--fast"}
                                        << "drenavo-cli run: unknown option --fast" << 2;
        QTest::newRow("no port") << QStringList{"run"} << "--port PATH or --com N" << 2;
        QTest::newRow("bad duration")
            << QStringList{"run", "--com", "1", "--duration", "2x"} << "--duration '2x'" << 2;
        QTest::newRow("port that does not open")
            << QStringList{"run", "--port", "/nonexistent/ttyUSB9"}
            << "drenavo-cli run: cannot open the port \"/nonexistent/ttyUSB9\": " << 1;
        QTest::newRow("unknown command")
            << QStringList{"walk"} << "drenavo-cli: unknown command walk" << 2;
        QTest::newRow("off: a port that does not open")
            << QStringList{"off", "--port", "/nonexistent/ttyUSB9"}
            << "drenavo-cli off: cannot open the port \"/nonexistent/ttyUSB9\": " << 1;
        // The newline is written as \n, so the message still fits in one line.
        QTest::newRow("a newline in the port's path stays on one line")
            << QStringList{"run", "--port", "/nonexistent/a\nb"}
            << "cannot open the port \"/nonexistent/a\\nb\": " << 1;
        // "env:" and "settings:folder" entries are not passed to the program; the test function
        // turns them into environment settings.
        QTest::newRow("DRENAVO_COM1 set but empty")
            << QStringList{"run", "--com", "1", "env:DRENAVO_COM1="}
            << "drenavo-cli run: DRENAVO_COM1 is set but empty" << 1;
        QTest::newRow("off: DRENAVO_COM1 set but empty")
            << QStringList{"off", "--com", "1", "env:DRENAVO_COM1="}
            << "drenavo-cli off: DRENAVO_COM1 is set but empty" << 1;
        QTest::newRow("a settings file that is a folder")
            << QStringList{"run", "--com", "1", "settings:folder"}
            << "cannot use the settings file \"" << 1;
        QTest::newRow("info: a settings file that is a folder")
            << QStringList{"info", "settings:folder"} << "cannot use the settings file \"" << 1;
        QTest::newRow("info: an empty password setting")
            << QStringList{"info", "env:DRENAVO_DB_PASSWORD="}
            << "the database password setting is empty: set DRENAVO_DB_PASSWORD" << 1;
    }
    // Each row must fail with nothing on standard output, exactly one line on standard error, and
    // no rows in the log.
    void refusedWithOneLineAndNothingLogged() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(int, status);
        // env:NAME=VALUE and settings:folder set up the process's surroundings, not its words.
        QList<QByteArray> setNames;
        const QByteArray settingsBefore = qgetenv("DRENAVO_SETTINGS");
        const auto restoreEnvironment = [&] {
            for (const QByteArray& name : setNames)
                qunsetenv(name.constData());
            setNames.clear();
            qputenv("DRENAVO_SETTINGS", settingsBefore);
        };
        // The guard restores the environment even when a QVERIFY returns early.
        const auto restore = qScopeGuard(restoreEnvironment);
        // Loops over a copy because entries are removed from args inside the loop.
        for (const QString& arg : QStringList(args)) {
            if (arg.startsWith(u"env:")) {
                const QString assignment = arg.mid(4);
                const QByteArray name = assignment.section(u'=', 0, 0).toLatin1();
                qputenv(name.constData(), assignment.section(u'=', 1).toLocal8Bit());
                setNames << name;
            } else if (arg == u"settings:folder") {
                const QString folder = dir.filePath("settings-folder");
                QVERIFY(QDir().mkpath(folder));
                qputenv("DRENAVO_SETTINGS", folder.toLocal8Bit());
            } else {
                continue;
            }
            args.removeOne(arg);
        }
        // Only run and info get --db, pointing at this test's log, so the empty-log check looks at
        // the file such a run would use.
        if (!args.isEmpty() && (args.first() == u"run" || args.first() == u"info"))
            args << "--db" << log;
        const CliResult r = RunCli(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, status);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.startsWith(said.toUtf8()) || r.err.contains(said.toUtf8()),
                 r.err.constData());
        // Restored ahead of the guard, so LogRows runs in the test's usual environment.
        restoreEnvironment();
        QCOMPARE(LogRows(log).size(), 0);
    }

    // off: the two commands, in order, on a port named by its number, and one line saying so.
    void offSendsLoadOffAndSelfControl() {
        QVERIFY(StartBattery());
        qputenv("DRENAVO_COM7", sim->device().toLocal8Bit());
        const CliResult r = RunCli({"off", "--com", "7"});
        qunsetenv("DRENAVO_COM7");
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        QCOMPARE(QString::fromUtf8(r.out),
                 QStringLiteral("drenavo-cli off: Load OFF and Self Control sent to %1\n")
                     .arg(sim->device()));
        QVERIFY(r.err.isEmpty());
        // Exactly {2, 0}: off sends nothing more to the load than these two commands.
        QTRY_COMPARE_WITH_TIMEOUT(Modes(), (QList<int>{2, 0}), 5000);
    }

    // Help and version go to standard output with status 0, as for other tools.
    void helpAndVersion() {
        const CliResult version = RunCli({"--version"});
        QCOMPARE(version.exitCode, 0);
        // The whole output must be the name and a three-part version followed by one newline.
        QVERIFY2(QRegularExpression("^drenavo-cli \\d+\\.\\d+\\.\\d+\n$")
                     .match(QString::fromUtf8(version.out))
                     .hasMatch(),
                 version.out.constData());
        // Help is checked both for the program as a whole and for the run command.
        for (const QStringList& args : {QStringList{"--help"}, QStringList{"run", "--help"}}) {
            const CliResult help = RunCli(args);
            QCOMPARE(help.exitCode, 0);
            QVERIFY(help.out.startsWith("Usage: drenavo-cli"));
            QVERIFY(help.err.isEmpty());
        }
    }

    // The port is checked first; with a port that works, a log that cannot be opened is told.
    void logThatCannotBeOpened() {
        SimProcess load;
        // A simulator with no options is enough to give a port that opens, so the failure can only
        // come from the log.
        QVERIFY(load.start({}));
        const CliResult r =
            RunCli({"run", "--port", load.device(), "--db", dir.filePath("missing/log.mdb")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.startsWith("drenavo-cli run: cannot open the log "), r.err.constData());
    }
};

// Qt's test entry point without a GUI application, since these tests only run processes and read
// files.
QTEST_GUILESS_MAIN(CliRunTest)
#include "test_cli_run.moc"
