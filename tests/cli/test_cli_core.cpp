// The command line's pure pieces: spans of time, the run's options, the capacity tally, the
// texts a run writes and the progress line of a long export.
#include "cli/Duration.h"
#include "cli/LogOptions.h"
#include "cli/OffOptions.h"
#include "cli/ProgressLine.h"
#include "cli/RunOptions.h"
#include "cli/RunReport.h"
#include "run/Tally.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;

// QtTest runs each private slot as a test; a slot named X_data fills a table with one row per
// QTest::newRow, X then runs once per row, and QFETCH reads that row's columns by name and type.
class CliCoreTest : public QObject {
    Q_OBJECT
private slots:
    // What the progress line says: rows of how many, share, rate and time left while it works;
    // the whole at the end.
    void progressText_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total"); // -1: not known
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("text");
        // With no time elapsed the line carries neither a rate nor a time left, only the count and
        // the share.
        QTest::newRow("at the start")
            << qint64(0) << qint64(1'000'000) << qint64(0) << false << "0 of 1,000,000 rows  0%";
        // 412,000 rows in 2 s is 206,000 rows/s; the 588,000 rows left take about 2.85 s, shown as
        // 0:03, and 41.2% shows as 41%.
        QTest::newRow("under way") << qint64(412'000) << qint64(1'000'000) << qint64(2'000) << false
                                   << "412,000 of 1,000,000 rows  41%  206,000 rows/s  0:03 left";
        // At 1,000 rows/s the 9,999,000 rows left take 9,999 s, which is 2 h 46 min 39 s; 1,000 of
        // ten million rows shows 0%.
        QTest::newRow("hours left") << qint64(1'000) << qint64(10'000'000) << qint64(1'000) << false
                                    << "1,000 of 10,000,000 rows  0%  1,000 rows/s  "
                                       "2:46:39 left";
        // Without a total there is no share and no time left: 5,000 rows in 0.5 s gives 10,000
        // rows/s.
        QTest::newRow("total not known")
            << qint64(5'000) << qint64(-1) << qint64(500) << false << "5,000 rows  10,000 rows/s";
        // More rows done than the estimated total: the total is shown as the rows done, at 100%
        // with nothing left.
        QTest::newRow("past an estimate")
            << qint64(1'200) << qint64(1'000) << qint64(1'000) << false
            << "1,200 of 1,200 rows  100%  1,200 rows/s  0:00 left";
        // At the end the rate covers the whole run: 1,000,000 rows in 4.87 s is 205,338.8, shown
        // as 205,339, and the time is given to a tenth of a second.
        QTest::newRow("finished") << qint64(1'000'000) << qint64(1'000'000) << qint64(4'870) << true
                                  << "1,000,000 rows in 4.9 s, 205,339 rows/s";
        // 185.4 s reads as 3:05 in minutes and seconds; 10,000,000 rows over 185.4 s is 53,937
        // rows/s.
        QTest::newRow("finished after minutes")
            << qint64(10'000'000) << qint64(-1) << qint64(185'400) << true
            << "10,000,000 rows in 3:05, 53,937 rows/s";
        // No rows done gives no rate, even at the end.
        QTest::newRow("nothing to do")
            << qint64(0) << qint64(0) << qint64(3) << true << "0 rows in 0.0 s";
    }
    void progressText() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, finished);
        QFETCH(QString, text);
        QCOMPARE(cli::ProgressText(done, total, elapsedMs, finished), text);
    }

    // -o - is standard output, for CSV alone; --quiet belongs to the commands that write.
    void exportOptions_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("result"); // the format and quiet, or the error
        QTest::newRow("CSV to standard output") << "export" << QStringList{"-o", "-"} << "csv";
        QTest::newRow("named CSV to standard output")
            << "export" << QStringList{"--format", "csv", "-o", "-", "--quiet"} << "csv quiet";
        // Standard output takes CSV only, so asking for xlsx there fails and the message names the
        // format asked for.
        QTest::newRow("XLSX to standard output")
            << "export" << QStringList{"--format", "xlsx", "-o", "-"}
            << "-o - writes CSV only, not xlsx; name a file with -o FILE";
        QTest::newRow("the report to standard output")
            << "report" << QStringList{"-o", "-"}
            << "-o - writes the log's CSV only; name a file with -o FILE";
        // -q is the short form of --quiet; report yields an empty format, so the expected text
        // starts with the blank of " quiet".
        QTest::newRow("quiet report") << "report" << QStringList{"-q", "-o", "r.pdf"} << " quiet";
        // info takes no --quiet and reports it as an unknown option.
        QTest::newRow("info is never loud")
            << "info" << QStringList{"--quiet"} << "unknown option --quiet";
    }
    void exportOptions() {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(QString, result);
        const cli::ParsedLog parsed = cli::ParseLogOptions(command, args);
        // An accepted parse is compared as its format plus " quiet" when quiet is set, a refused
        // one as its error text, so one column serves both outcomes.
        const QString got = parsed.options
                                ? (parsed.options->format + (parsed.options->quiet ? " quiet" : ""))
                                : parsed.error;
        QCOMPARE(got, result);
    }

    void durations_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: refused
        // Spans parse to milliseconds: 90 min is 90 × 60,000 = 5,400,000.
        QTest::newRow("minutes") << "90m" << qint64(5'400'000);
        QTest::newRow("hours") << "24h" << qint64(86'400'000);
        QTest::newRow("seconds") << "30s" << qint64(30'000);
        QTest::newRow("hours and minutes") << "1h30m" << qint64(5'400'000);
        // 3,600,000 + 120,000 + 3,000 + 4 = 3,723,004 ms.
        QTest::newRow("all units") << "1h2m3s4ms" << qint64(3'723'004);
        QTest::newRow("milliseconds") << "500ms" << qint64(500);
        // A bare number counts as seconds, and blanks around the text are ignored, as the next row
        // shows.
        QTest::newRow("a number alone is seconds") << "45" << qint64(45'000);
        QTest::newRow("blanks around") << " 2m " << qint64(120'000);
        // Zero and every malformed text give no value, shown here as -1; units must run from
        // largest to smallest, each at most once, with nothing after the last unit.
        QTest::newRow("zero") << "0s" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("no number") << "m" << qint64(-1);
        QTest::newRow("unknown unit") << "3d" << qint64(-1);
        QTest::newRow("units out of order") << "30m1h" << qint64(-1);
        QTest::newRow("unit twice") << "1m1m" << qint64(-1);
        QTest::newRow("number after a unit") << "1m30" << qint64(-1);
        QTest::newRow("negative") << "-5s" << qint64(-1);
        QTest::newRow("decimal") << "1.5h" << qint64(-1);
        // 100 days is 2,400 h, so 2401h is refused; twenty digits overflow a 64-bit count and are
        // refused too.
        QTest::newRow("beyond 100 days") << "2401h" << qint64(-1);
        QTest::newRow("overflowing digits") << "99999999999999999999s" << qint64(-1);
    }
    void durations() {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto d = cli::ParseDuration(text);
        QCOMPARE(d ? qint64(d->count()) : qint64(-1), ms);
    }

    void elapsedTexts() {
        // The text is hours, minutes and seconds: 3,661,999 ms is 1 h 1 min 1.999 s, and the
        // fraction is dropped, not rounded up.
        QCOMPARE(cli::ElapsedText(0ms), QStringLiteral("00:00:00"));
        QCOMPARE(cli::ElapsedText(3'661'999ms), QStringLiteral("01:01:01"));
        // 90,000,000 ms is 25 h; the hours go past 24 instead of turning into days.
        QCOMPARE(cli::ElapsedText(90'000'000ms), QStringLiteral("25:00:00"));
    }

    void runDefaults() {
        // Only a port is required; every other run option takes the default checked below.
        const cli::ParsedRun p = cli::ParseRunOptions({"--com", "1"});
        QVERIFY2(p.options, qPrintable(p.error));
        const cli::RunOptions& o = *p.options;
        QCOMPARE(o.comPort, 1);
        QCOMPARE(o.baud, 9600);
        QCOMPARE(o.dataBits, 8);
        QCOMPARE(o.stopBits, 1);
        QCOMPARE(o.parity, 0);
        QCOMPARE(o.intervalMs, 200);
        QCOMPARE(o.minVoltage, 0.01);
        QCOMPARE(o.protectMs, qint64(299'000));
        QVERIFY(!o.duration);
        QCOMPARE(o.lineTimeout, 10'000ms);
        QVERIFY(!o.noLog && !o.json && o.csvPath.isEmpty() && o.dbPath.isEmpty());
        QVERIFY(!o.guardStall); // the setting decides
    }

    void runOptionsGiven() {
        // Both forms are accepted: "--baud=19200" with an equals sign, and "--option value" as two
        // arguments.
        const cli::ParsedRun p = cli::ParseRunOptions({"--port",
                                                       "/dev/ttyUSB0",
                                                       "--baud=19200",
                                                       "--data-bits",
                                                       "7",
                                                       "--stop-bits",
                                                       "2",
                                                       "--parity",
                                                       "2",
                                                       "--interval",
                                                       "500",
                                                       "--min-voltage",
                                                       "10.5",
                                                       "--protect-ms",
                                                       "0",
                                                       "--duration",
                                                       "1h30m",
                                                       "--line-timeout",
                                                       "3s",
                                                       "--db",
                                                       "/tmp/x.mdb",
                                                       "--csv",
                                                       "-",
                                                       "--status-every",
                                                       "10",
                                                       "--guard-stall",
                                                       "1m",
                                                       "--json"});
        QVERIFY2(p.options, qPrintable(p.error));
        const cli::RunOptions& o = *p.options;
        QCOMPARE(o.device, QStringLiteral("/dev/ttyUSB0"));
        // --port sets the device and leaves the COM number at 0.
        QCOMPARE(o.comPort, 0);
        QCOMPARE(o.baud, 19200);
        QCOMPARE(o.dataBits, 7);
        QCOMPARE(o.stopBits, 2);
        QCOMPARE(o.parity, 2);
        QCOMPARE(o.intervalMs, 500);
        QCOMPARE(o.minVoltage, 10.5);
        QCOMPARE(o.protectMs, qint64(0));
        QCOMPARE(*o.duration, 5'400'000ms);
        QCOMPARE(o.lineTimeout, 3'000ms);
        QCOMPARE(o.dbPath, QStringLiteral("/tmp/x.mdb"));
        QCOMPARE(o.csvPath, QStringLiteral("-"));
        // --status-every 10 is ten seconds, a bare number taken as seconds just as the durations
        // test shows for spans.
        QCOMPARE(o.statusEvery, 10'000ms);
        QCOMPARE(*o.guardStall, 60'000ms);
        QVERIFY(o.json);
        // 0 turns the stall watch off, whatever the setting says.
        QCOMPARE(*cli::ParseRunOptions({"--com", "1", "--guard-stall", "0"}).options->guardStall,
                 0ms);
    }

    void badRunOptions_data() {
        QTest::addColumn<QStringList>("args");
        // Each row gives only a fragment of the message, since badRunOptions checks that the error
        // contains it, not that it is equal.
        QTest::addColumn<QString>("error");
        // A run needs exactly one of --port and --com; giving neither or both produces the same
        // message.
        QTest::newRow("no port") << QStringList{} << "--port PATH or --com N";
        QTest::newRow("both ports")
            << QStringList{"--com", "1", "--port", "/dev/x"} << "--port PATH or --com N";
        QTest::newRow("unknown") << QStringList{"--com", "1", "--speed", "3"}
                                 << "unknown option --speed";
        QTest::newRow("missing value") << QStringList{"--com"} << "--com needs a value";
        QTest::newRow("port zero") << QStringList{"--com", "0"} << "--com '0': expected";
        QTest::newRow("baud text")
            << QStringList{"--com", "1", "--baud", "fast"} << "--baud 'fast': expected a baud rate";
        QTest::newRow("data bits") << QStringList{"--com", "1", "--data-bits", "9"}
                                   << "--data-bits '9': expected 5, 6, 7 or 8";
        QTest::newRow("parity") << QStringList{"--com", "1", "--parity", "5"} << "--parity '5'";
        QTest::newRow("interval zero")
            << QStringList{"--com", "1", "--interval", "0"} << "--interval '0'";
        // A decimal comma is not read as a decimal point: volts must be written with a dot.
        QTest::newRow("decimal comma") << QStringList{"--com", "1", "--min-voltage", "3,3"}
                                       << "--min-voltage '3,3': expected volts";
        QTest::newRow("duration without sense") << QStringList{"--com", "1", "--duration", "soon"}
                                                << "--duration 'soon': expected a span";
        QTest::newRow("log both ways") << QStringList{"--com", "1", "--no-log", "--db", "/tmp/a"}
                                       << "--no-log and --db exclude each other";
        // Both ends of the stall range are tested: 500 ms below 1 s here, and 25 h above 24 h in
        // the next row.
        QTest::newRow("stall window under a second")
            << QStringList{"--com", "1", "--guard-stall", "500ms"}
            << "--guard-stall '500ms': expected 0 (none) or a span of 1s to 24h";
        QTest::newRow("stall window over a day")
            << QStringList{"--com", "1", "--guard-stall", "25h"} << "--guard-stall '25h'";
    }

    void offOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("com");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("error");
        // The off command takes only the port and line settings: a device path leaves com at 0 and
        // baud at the default 9600.
        QTest::newRow("a device") << QStringList{"--port", "/dev/ttyUSB0"} << "/dev/ttyUSB0" << 0
                                  << 9600 << "";
        // --com=2 uses the equals form; device stays empty when a COM number is given.
        QTest::newRow("a port number and a baud rate")
            << QStringList{"--com=2", "--baud", "19200"} << "" << 2 << 19200 << "";
        QTest::newRow("no port") << QStringList{} << "" << 0 << 0 << "--port PATH or --com N";
        QTest::newRow("both") << QStringList{"--com", "1", "--port", "/dev/x"} << "" << 0 << 0
                              << "(one of them)";
        // Options of a run, such as --interval, are unknown to this command.
        QTest::newRow("a run's option") << QStringList{"--com", "1", "--interval", "100"} << "" << 0
                                        << 0 << "unknown option --interval";
        QTest::newRow("no value") << QStringList{"--port"} << "" << 0 << 0
                                  << "--port needs a value";
        QTest::newRow("stray argument")
            << QStringList{"--com", "1", "now"} << "" << 0 << 0 << "unexpected argument now";
        QTest::newRow("data bits") << QStringList{"--com", "1", "--data-bits", "4"} << "" << 0 << 0
                                   << "--data-bits '4': expected 5, 6, 7 or 8";
    }
    void offOptions() {
        QFETCH(QStringList, args);
        QFETCH(QString, device);
        QFETCH(int, com);
        QFETCH(int, baud);
        QFETCH(QString, error);
        const cli::ParsedOff p = cli::ParseOffOptions(args);
        // A row with an error checks only that parsing failed and that the message holds the
        // fragment; device, com and baud are then unused.
        if (!error.isEmpty()) {
            QVERIFY(!p.options);
            QVERIFY2(p.error.contains(error), qPrintable(p.error));
            return;
        }
        QVERIFY2(p.options, qPrintable(p.error));
        QCOMPARE(p.options->device, device);
        QCOMPARE(p.options->comPort, com);
        QCOMPARE(p.options->baud, baud);
    }
    // badRunOptions gets its table from badRunOptions_data by name, so offOptions sitting between
    // them does not matter.
    void badRunOptions() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const cli::ParsedRun p = cli::ParseRunOptions(args);
        QVERIFY(!p.options);
        QVERIFY2(p.error.contains(error), qPrintable(p.error));
        // Each error must be a single line, with no newline inside.
        QVERIFY(!p.error.contains(u'\n'));
    }

    // Constant 1000 mA for one hour, polled every 200 ms, is 1 Ah whatever the steps.
    void tallyAtConstantCurrent() {
        // The first reading at 200 ms also covers 0–200 ms after Start(0), so the hour is whole;
        // 120 dW is 12 W, giving 12 Wh, and 3,600,000 / 200 = 18,000 readings, each after its own
        // request, so none are missed.
        run::Tally t;
        t.Start(0);
        for (std::int64_t ms = 200; ms <= 3'600'000; ms += 200) {
            t.RequestSent();
            // Arguments are the time in ms, current in mA, voltage in mV and power in tenths of a
            // watt.
            t.AddReading(ms, 1000, 12'000, 120);
        }
        t.Finish(3'600'000);
        QCOMPARE(t.AmpHours(), 1.0);
        QCOMPARE(t.WattHours(), 12.0);
        QCOMPARE(t.Readings(), qint64(18'000));
        QCOMPARE(t.RepliesMissed(), qint64(0));
    }

    void tallySteps_data() {
        QTest::addColumn<QList<QList<qint64>>>("steps"); // {ms, mA, dW}; ms -1: request lost
        QTest::addColumn<double>("milliampMs");
        QTest::addColumn<qint64>("missed");
        // From 0 to 1000 mA over 1 s: the trapezoid gives half of 1000 mA x 1 s.
        QTest::newRow("ramp") << QList<QList<qint64>>{{0, 0, 0}, {1000, 1000, 0}} << 500'000.0
                              << qint64(0);
        // A reply lost in the middle: the step from 400 to 800 ms is taken once, in full.
        QTest::newRow("missed reply bridged")
            << QList<QList<qint64>>{{200, 1000, 0}, {400, 1000, 0}, {-1}, {800, 1000, 0}}
            << 600'000.0 << qint64(1);
        // Two requests lost: the 600 ms from 200 to 800 at 500 mA make 300,000 mA·ms, and four
        // requests against two readings leave 2 missed.
        QTest::newRow("two lost in a row")
            << QList<QList<qint64>>{{200, 500, 0}, {-1}, {-1}, {800, 500, 0}} << 300'000.0
            << qint64(2);
        // A reading stamped before the last adds nothing and does not move the clock back.
        QTest::newRow("clock went back")
            << QList<QList<qint64>>{{1000, 1000, 0}, {900, 1000, 0}, {1200, 1000, 0}} << 200'000.0
            << qint64(0);
    }
    void tallySteps() {
        QFETCH(QList<QList<qint64>>, steps);
        QFETCH(double, milliampMs);
        QFETCH(qint64, missed);
        run::Tally t;
        // No Start is called, so charge counts only between readings; a step with ms -1 sends a
        // request and no reading, which counts as one missed reply.
        for (const auto& s : steps) {
            t.RequestSent();
            if (s[0] < 0) continue;
            // Voltage is held at 5000 mV, since only current and missed replies are checked.
            t.AddReading(s[0], quint16(s[1]), 5000, quint16(s[2]));
        }
        // 1 Ah is 1000 mA × 3,600,000 ms, so AmpHours × 3.6e9 gives mA·ms.
        QCOMPARE(t.AmpHours() * 3.6e9, milliampMs);
        QCOMPARE(t.RepliesMissed(), missed);
    }

    void tallyEdges() {
        run::Tally t;
        // Before any reading there is no minimum voltage.
        QVERIFY(!t.MinMillivolts());
        t.Finish(1000); // no reading: nothing drawn
        QCOMPARE(t.AmpHours(), 0.0);

        run::Tally u;
        u.Start(0);
        u.AddReading(200, 2000, 12'600, 250); // holds back to the start: 2 A x 200 ms
        // -5 mV is accepted as a reading and becomes the minimum.
        u.AddReading(400, 2000, -5, 250);
        u.Finish(1000);                   // and forward to the end: 2 A x 600 ms
        u.AddReading(1200, 2000, 1, 250); // after the end: counted nowhere
        // A second Finish adds nothing more: the span stays at 200 + 200 + 600 = 1000 ms.
        u.Finish(2000);
        // 2000 mA × 1000 ms in mA·ms; for energy, 1 Wh is 10 dW × 3,600,000 ms = 3.6e7 dW·ms, so
        // the result is 250 dW × 1000 ms.
        QCOMPARE(u.AmpHours() * 3.6e9, 2000.0 * 1000);
        QCOMPARE(u.WattHours() * 3.6e7, 250.0 * 1000);
        QCOMPARE(*u.MinMillivolts(), -5);
        QCOMPARE(*u.MaxMillivolts(), 12'600);
        // The reading after the end is not counted among the readings either.
        QCOMPARE(u.Readings(), qint64(2));
    }

    void csvRow() {
        run::Tally t;
        t.Start(0);
        // One reading at one hour, held back to Start(0), gives 1234 mA × 1 h = 1.234 Ah and 100 W
        // × 1 h = 100 Wh, the row's last two fields.
        t.AddReading(3'600'000, 1234, 12'345, 1000);
        const QDateTime at(QDate(2026, 3, 7), QTime(14, 5, 9, 42));
        // Fields: the time stamp to the millisecond, seconds since the start, volts, amps and
        // watts, then the tally's Ah and Wh; 12,345 mV is 12.345 V and 1000 dW is 100.0 W.
        QCOMPARE(cli::CsvRow(at, 3'600'000ms, 1234, 12'345, 1000, t),
                 QStringLiteral("2026-03-07T14:05:09.042,3600.000,12.345,1.234,100.0,1.234000,"
                                "100.00000"));
        // Sections 1 to 4 take seconds through watts: 5 ms is 0.005 s, -5 mV is -0.005 V, and
        // 65535 dW, the largest 16-bit value, is 6553.5 W.
        QCOMPARE(cli::CsvRow(at, 5ms, 0, -5, 65535, t).section(u',', 1, 4),
                 QStringLiteral("0.005,-0.005,0.000,6553.5"));
        // Six commas mean the header has seven columns, like each row.
        QCOMPARE(cli::CsvHeader().count(u','), 6);
    }

    void statusLine() {
        run::Tally t;
        t.RequestSent();
        t.RequestSent();
        t.AddReading(0, 1000, 12'000, 120);
        // 3,725,000 ms is 1 h 2 min 5 s; the display texts are inserted as given, and Ah stays
        // 0.0000 because one reading with no Start spans no time; two requests and one reading
        // give 1 missed.
        QCOMPARE(cli::StatusLine(3'725'000ms, " 12.00", "1.00", " 12.00", t),
                 QStringLiteral("01:02:05  12.00 V  1.00 A  12.00 W  0.0000 Ah  0.000 Wh  "
                                "1 readings  1 missed"));
    }

    void endsAndExitStatus_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("unwrittenStatus"); // the same end with readings not written
        // The JSON names every end as the lab's store and broker do.
        using R = run::EndReason;
        // Duration, signal and remote stop end with 0, protection with 2, and line lost with 3;
        // any readings not written raise these to 4, while load off keeps 1.
        QTest::newRow("duration") << int(R::Duration) << 0 << "duration" << 4;
        QTest::newRow("signal") << int(R::Signal) << 0 << "signal" << 4;
        QTest::newRow("remote stop") << int(R::RemoteStop) << 0 << "remote stop" << 4;
        // The JSON calls a protection end "tripped", where the text summary says "protection
        // stop".
        QTest::newRow("protection") << int(R::Protection) << 2 << "tripped" << 4;
        QTest::newRow("line lost") << int(R::LineLost) << 3 << "line lost" << 4;
        QTest::newRow("no end of a run") << int(R::LoadOff) << 1 << "load off" << 1;
    }
    void endsAndExitStatus() {
        QFETCH(int, reason);
        QFETCH(int, status);
        QFETCH(QString, json);
        QFETCH(int, unwrittenStatus);
        QCOMPARE(cli::ExitStatusFor(run::EndReason(reason)), status);
        // With no readings unwritten, the summary gives the same status as the reason alone.
        cli::RunSummary summary{run::EndReason(reason), {}, 0ms};
        QCOMPARE(cli::ExitStatusFor(summary), status);
        summary.unwritten = 3;
        QCOMPARE(cli::ExitStatusFor(summary), unwrittenStatus);
        // The JSON's exit_status follows the unwritten count as well.
        const QJsonObject o =
            QJsonDocument::fromJson(cli::SummaryJson(summary, run::Tally()).toUtf8()).object();
        QCOMPARE(o.value("end").toString(), json);
        QCOMPARE(o.value("readings_unwritten").toInt(), 3);
        QCOMPARE(o.value("exit_status").toInt(), unwrittenStatus);
        QVERIFY(cli::SummaryText(summary, run::Tally()).contains("not written:    3\n"));
    }

    void summaries() {
        run::Tally t;
        t.Start(0);
        // From Start(0) to Finish at 3,600,000 ms every moment is covered at 1000 mA, back from
        // the first reading, between the two and forward from the last, which gives 1.000000 Ah.
        t.AddReading(1000, 1000, 12'600, 126);
        // The reading at 1000 ms answers no request; of the two requests sent next, the first is
        // followed by the second before any reading, so one reply is missed.
        t.RequestSent();
        t.RequestSent();
        t.AddReading(2000, 1000, 9'000, 90);
        t.Finish(3'600'000);
        // The fourth value, 7, appears as "not replies" in the text and as blocks_dropped in the
        // JSON.
        const cli::RunSummary s{run::EndReason::Protection, QString(), 3'600'000ms, 7};
        const QString text = cli::SummaryText(s, t);
        QVERIFY2(text.contains(QStringLiteral("end:            protection stop\n")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("duration:       01:00:00 (3600.000 s)\n")));
        QVERIFY(text.contains(QStringLiteral("readings:       2\n")));
        QVERIFY(text.contains(QStringLiteral("replies missed: 1\n")));
        QVERIFY(text.contains(QStringLiteral("not replies:    7\n")));
        QVERIFY(text.contains(QStringLiteral("capacity:       1.000000 Ah\n")));
        QVERIFY(text.contains(QStringLiteral("min voltage:    9.000 V\n")));
        QVERIFY(text.contains(QStringLiteral("max voltage:    12.600 V\n")));

        // The JSON summary is one line ending in a newline; a 1500 ms run gives duration_s 1.5.
        const QString line = cli::SummaryJson({run::EndReason::Signal, "SIGTERM", 1500ms, 7}, t);
        QVERIFY(line.endsWith(u'\n') && line.count(u'\n') == 1);
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(o.value("end").toString(), QStringLiteral("signal"));
        QCOMPARE(o.value("detail").toString(), QStringLiteral("SIGTERM"));
        QCOMPARE(o.value("exit_status").toInt(), 0);
        QCOMPARE(o.value("duration_s").toDouble(), 1.5);
        QCOMPARE(o.value("readings").toInt(), 2);
        QCOMPARE(o.value("replies_missed").toInt(), 1);
        QCOMPARE(o.value("blocks_dropped").toInt(), 7);
        QCOMPARE(o.value("ah").toDouble(), 1.0);
        QCOMPARE(o.value("min_volts").toDouble(), 9.0);
        QCOMPARE(o.value("max_volts").toDouble(), 12.6);

        // With no readings, the voltage extremes are null in the JSON, and a lost line still exits
        // with 3.
        const QJsonObject empty =
            QJsonDocument::fromJson(
                cli::SummaryJson({run::EndReason::LineLost, {}, 0ms}, run::Tally()).toUtf8())
                .object();
        QVERIFY(empty.value("min_volts").isNull());
        QCOMPARE(empty.value("exit_status").toInt(), 3);
    }
};

// QTEST_GUILESS_MAIN runs the tests with no GUI application; the moc include that follows supplies
// the Q_OBJECT code for this class, which is declared in a .cpp file.
QTEST_GUILESS_MAIN(CliCoreTest)
#include "test_cli_core.moc"
