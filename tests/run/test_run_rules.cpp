/*
 * Checks the run's pure rules with Qt Test data-driven slots: the poll floor and clamped interval
 * for a serial line, when the low-voltage protection trips, when ReplyWatch calls the line silent,
 * how a minimum in volts becomes whole millivolts, the elapsed clock and reading texts, label
 * parsing with its JSON round trip, and the logging note. Each `_data` slot fills rows that the
 * slot of the same name fetches by column name. The slots share no state: each builds its own line
 * settings, watch, labels or logging state, so they run in any order.
 */
#include "run/Labels.h"
#include "run/ReadingText.h"
#include "run/ReplyWatch.h"
#include "run/Rules.h"

#include <QtTest>
#include <climits>

// Holds only static rules and value objects, so it runs with no application object (see
// QTEST_APPLESS_MAIN below).
class RunRulesTest : public QObject {
    Q_OBJECT
private slots:
    // The floor is the line time of a request and its reply, 52 characters, plus the silence
    // that ends a reply; typed intervals at or above it run as typed.
    void pollFloor_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        // Bits per character are start bit, data bits, one parity bit unless parity is 0, and stop
        // bits: 4800 8N1 is 10 bits, so 52 x 10 x 1000 / 4800 = 108.3, rounded up to 109.
        QTest::addColumn<int>("lineMs"); // 52 x bits per character x 1000 / baud, rounded up
        QTest::newRow("4800 8N1") << 4800 << 8 << 0 << 1 << 109;
        QTest::newRow("9600 8N1, designed") << 9600 << 8 << 0 << 1 << 55;
        QTest::newRow("19200 8N1") << 19200 << 8 << 0 << 1 << 28;
        QTest::newRow("38400 8N1") << 38400 << 8 << 0 << 1 << 14;
        QTest::newRow("115200 8N1, typed") << 115200 << 8 << 0 << 1 << 5;
        // 7E2 is 1 + 7 + 1 + 2 = 11 bits: 52 x 11 x 1000 / 9600 = 59.6, so 60, the same as 8O1 at
        // 1 + 8 + 1 + 1.
        QTest::newRow("9600 7E2") << 9600 << 7 << 2 << 2 << 60;
        QTest::newRow("9600 8O1") << 9600 << 8 << 1 << 1 << 60;
        QTest::newRow("300 5N1") << 300 << 5 << 0 << 1 << 1214;
        // At 1 baud the line time alone is 572 000 ms, which checks that the sum has no overflow
        // that 32-bit ints would meet.
        QTest::newRow("1 baud") << 1 << 8 << 0 << 2 << 572'000;
    }
    void pollFloor() {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, lineMs);
        // CheckLineSettings takes parity before data bits, unlike the column order; the result is
        // checked before it is dereferenced.
        const auto line = serlynx::CheckLineSettings(baud, parity, dataBits, stopBits);
        QVERIFY(line);
        const int floor = lineMs + int(serlynx::SilenceGapMs(*line));
        QCOMPARE(run::PollFloorMs(*line), floor);

        struct Case {
            int typed;
            int runs;
        };
        // Every typed value below the floor, including zero, negatives and INT_MIN, runs at the
        // floor; the floor itself and anything above run unchanged, up to INT_MAX.
        for (const Case c : {Case{0, floor}, Case{-5, floor}, Case{INT_MIN, floor}, Case{1, floor},
                             Case{floor - 1, floor}, Case{floor, floor}, Case{floor + 1, floor + 1},
                             Case{floor * 3, floor * 3}, Case{INT_MAX, INT_MAX}})
            QCOMPARE(run::EffectivePollInterval(c.typed, *line), c.runs);
    }

    // The reading that stops a run multiplies the count by the interval the timer runs at.
    void protectionTrips_data() {
        // The floor of default-constructed line settings, so the rows below stay right if that
        // default or the silence gap changes.
        const int floor = run::PollFloorMs(serlynx::LineSettings{});
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("trippingReading");
        // The rows expect a trip once count x interval exceeds 299 000 ms: 1495 x 200 is exactly
        // 299 000 and does not trip, 1496 x 200 = 299 200 does.
        QTest::newRow("200 ms") << 200 << 1496;
        QTest::newRow("300 ms") << 300 << 997;
        // Integer division gives the last count whose product stays at or under 299 000, so one
        // more is the first that trips.
        QTest::newRow("0 ms runs at the floor") << 0 << 299'000 / floor + 1;
        QTest::newRow("negative runs at the floor") << -1000 << 299'000 / floor + 1;
        QTest::newRow("largest interval") << INT_MAX << 1;
    }
    void protectionTrips() {
        QFETCH(int, typed);
        QFETCH(int, trippingReading);
        // The interval comes through EffectivePollInterval, as the timer's would, so typed values
        // under the floor are counted at the floor.
        const int interval = run::EffectivePollInterval(typed, serlynx::LineSettings{});
        using run::ProtectElapsedMs;
        using run::ProtectionTrips;
        // A trip at the very first reading (the INT_MAX interval) has no count before it to check
        // as not tripping.
        if (trippingReading > 1)
            QVERIFY(!ProtectionTrips(ProtectElapsedMs(trippingReading - 1, interval)));
        QVERIFY(ProtectionTrips(ProtectElapsedMs(trippingReading, interval)));
        // No wrap-around however long the count runs.
        QVERIFY(ProtectionTrips(ProtectElapsedMs(INT32_MAX, interval)));
    }

    // Scripts of events at times in ms: S start, P a poll falling due, R a reply; a "!" after a
    // poll means the line counts as silent there, every other poll means it does not.
    void silentLine_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("200 ms polls: the 5th poll, a full second on")
            << "S0 P200 P400 P600 P800 P1000! P1200!";
        QTest::newRow("slow polls: the 3rd unanswered one") << "S0 P2000 P4000 P6000 P8000!";
        QTest::newRow("fast polls: three are not enough before a second")
            << "S0 P80 P160 P240 P320 P400 P480 P560 P640 P720 P800 P880 P960 P1040!";
        QTest::newRow("every poll answered") << "S0 P200 R250 P400 R450 P600 R650 P800 R850 P1000 "
                                                "R1050 P1200 R1250 P1400";
        QTest::newRow("a reply ends it and the count starts again")
            << "S0 P2000 P4000 P6000 P8000! R8050 P10000 P12000 P14000 P16000!";
        QTest::newRow("a reply late in the interval still counts")
            << "S0 P200 R399 P400 P600 P800 P1000 P1200 P1400!";
        // Start at 9000 resets the watch, so the poll at 11000 is not silent although no reply
        // came since 8000.
        QTest::newRow("polling started again") << "S0 P2000 P4000 P6000 P8000! S9000 P11000";
    }
    void silentLine() {
        QFETCH(QString, script);
        run::ReplyWatch watch;
        for (const QString& event : script.split(u' ')) {
            const bool silent = event.endsWith(u'!');
            // Drops the leading letter and any trailing "!", so "P1000!" reads as 1000 and "R250"
            // as 250.
            const qint64 at = event.mid(1, event.size() - 1 - (silent ? 1 : 0)).toLongLong();
            if (event[0] == u'S') watch.Start(at);
            if (event[0] == u'R') watch.Reply(at);
            // Every poll is checked, so a poll wrongly reported silent fails as surely as a silent
            // one missed; the event text names the failing step.
            if (event[0] == u'P') QVERIFY2(watch.Poll(at) == silent, qPrintable(event));
        }
    }

    // The minimum against readings equal to it, one millivolt above and one below.
    void minimumInWholeMillivolts_data() {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<qint64>("millivolts");
        QTest::newRow("designed 0.01") << 0.01 << qint64(10);
        // 2.01 is held as slightly less than 2.01, so 2.01 x 1000 truncated would give 2009; the
        // expected 2010 shows the value is rounded to the nearest millivolt.
        QTest::newRow("2.01, short in floating point") << 2.01 << qint64(2010);
        QTest::newRow("3.00") << 3.00 << qint64(3000);
        QTest::newRow("4.35") << 4.35 << qint64(4350);
        QTest::newRow("8.19") << 8.19 << qint64(8190);
        QTest::newRow("16.39") << 16.39 << qint64(16390);
        QTest::newRow("999.99") << 999.99 << qint64(999990);
        QTest::newRow("0.00") << 0.0 << qint64(0);
        QTest::newRow("-0.29 negative") << -0.29 << qint64(-290);
        QTest::newRow("-1.50 negative") << -1.5 << qint64(-1500);
        // 12.5 mV goes to 13 and -12.5 mV to -13, so the rows expect halves rounded away from
        // zero.
        QTest::newRow("half a millivolt up") << 0.0125 << qint64(13);
        QTest::newRow("half a millivolt down") << -0.0125 << qint64(-13);
        // Nearly 10^10 mV needs the 64-bit result; the comparisons below are skipped for it
        // because no 32-bit reading can equal it.
        QTest::newRow("beyond 32 bits") << 9999999.0 << qint64(9999999000);
    }
    void minimumInWholeMillivolts() {
        QFETCH(double, minimum);
        QFETCH(qint64, millivolts);
        const std::int64_t limit = run::MinimumMillivolts(minimum);
        QCOMPARE(limit, millivolts);
        // The lower bound is strict so that equal - 1 cannot go below INT32_MIN; equal + 1 is
        // guarded separately at INT32_MAX.
        if (limit <= INT32_MAX && limit > INT32_MIN) {
            const auto equal = std::int32_t(limit);
            QVERIFY(run::CountsAsLow(equal, limit));
            QVERIFY(run::CountsAsLow(equal - 1, limit));
            if (limit < INT32_MAX) QVERIFY(!run::CountsAsLow(equal + 1, limit));
        }
    }

    void everyTwoDecimalMinimumCountsItsEqualReading() {
        // Every minimum the input can hold from 0.01 to 999.99, as the input holds it: the double
        // nearest the typed text.
        for (int hundredths = 1; hundredths <= 99999; ++hundredths) {
            // Formatting to two decimals and parsing back yields the double the input would hold
            // for that text, e.g. 201 hundredths gives the double nearest "2.01".
            const double minimum = QString::number(hundredths / 100.0, 'f', 2).toDouble();
            const std::int64_t limit = run::MinimumMillivolts(minimum);
            // A minimum of n hundredths of a volt is n x 10 mV, e.g. 4.35 V is 4350 mV; the
            // largest, 99999, is 999 990 mV and fits in 32 bits.
            const auto equal = std::int32_t(hundredths * 10);
            if (!run::CountsAsLow(equal, limit) || run::CountsAsLow(equal + 1, limit) ||
                !run::CountsAsLow(equal - 1, limit))
                QFAIL(qPrintable(QStringLiteral("minimum %1 V").arg(minimum, 0, 'f', 2)));
        }
    }

    void notANumberCountsNothing() {
        // A NaN minimum yields a limit under which no reading counts as low, not even INT32_MIN.
        const std::int64_t limit = run::MinimumMillivolts(std::nan(""));
        QVERIFY(!run::CountsAsLow(INT32_MIN, limit));
        // An infinite minimum counts even INT32_MAX as low, and a minus-infinite one counts
        // nothing.
        QVERIFY(run::CountsAsLow(INT32_MAX, run::MinimumMillivolts(HUGE_VAL)));
        QVERIFY(!run::CountsAsLow(INT32_MIN, run::MinimumMillivolts(-HUGE_VAL)));
    }

    void elapsedClock_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << qint64(0) << "00:00:00";
        QTest::newRow("3661 s") << qint64(3'661'000) << "01:01:01";
        // The hours wrap at a day: 86 400 000 ms shows 00:00:00 and 25 h shows 01:00:00.
        QTest::newRow("one day") << qint64(86'400'000) << "00:00:00";
        QTest::newRow("25 h") << qint64(90'000'000) << "01:00:00";
        // Parts of a second are dropped, not rounded: 59 999 ms is still 59 s.
        QTest::newRow("just under a minute") << qint64(59'999) << "00:00:59";
        // A negative time shows as its magnitude, so -3 661 000 ms reads the same as +3 661 000
        // ms.
        QTest::newRow("negative") << qint64(-3'661'000) << "01:01:01";
        QTest::newRow("23:59:59") << qint64(86'399'999) << "23:59:59";
    }
    void elapsedClock() {
        QFETCH(qint64, ms);
        QFETCH(QString, shown);
        const auto p = run::ElapsedClockParts(ms);
        QCOMPARE(QString::asprintf("%02d:%02d:%02d", p.hours, p.minutes, p.seconds), shown);
    }

    void readingTexts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("1234 mA") << "I" << qint64(1234) << "1.23";
        // Current is milliamps shown as amps to two places with halves rounded up and no padding:
        // 1235 mA gives 1.24, 125 mA gives 0.13.
        QTest::newRow("1235 mA half up") << "I" << qint64(1235) << "1.24";
        QTest::newRow("125 mA") << "I" << qint64(125) << "0.13";
        QTest::newRow("0 mA") << "I" << qint64(0) << "0.00";
        QTest::newRow("65535 mA") << "I" << qint64(65535) << "65.54";
        // Voltage is millivolts right-aligned to at least six characters, halves rounded away from
        // zero; wider values such as -100.00 are not cut.
        QTest::newRow("12345 mV") << "V" << qint64(12345) << " 12.35";
        QTest::newRow("-12345 mV half away") << "V" << qint64(-12345) << "-12.35";
        QTest::newRow("5 mV") << "V" << qint64(5) << "  0.01";
        QTest::newRow("4 mV") << "V" << qint64(4) << "  0.00";
        QTest::newRow("0 mV") << "V" << qint64(0) << "  0.00";
        // A negative reading that rounds to zero keeps its minus sign, so -1 mV and -4 mV show as
        // -0.00, not 0.00.
        QTest::newRow("-1 mV keeps its sign") << "V" << qint64(-1) << " -0.00";
        QTest::newRow("-4 mV keeps its sign") << "V" << qint64(-4) << " -0.00";
        QTest::newRow("-5 mV half away") << "V" << qint64(-5) << " -0.01";
        QTest::newRow("-9995 mV") << "V" << qint64(-9995) << "-10.00";
        QTest::newRow("-99994 mV") << "V" << qint64(-99994) << "-99.99";
        QTest::newRow("-100000 mV") << "V" << qint64(-100000) << "-100.00";
        QTest::newRow("99995 mV") << "V" << qint64(99995) << "100.00";
        QTest::newRow("most negative") << "V" << qint64(INT32_MIN) << "-2147483.65";
        QTest::newRow("largest") << "V" << qint64(INT32_MAX) << "2147483.65";
        // Power comes in tenths of a watt: 1000 shows 100.00 W and 1 shows 0.10, padded like
        // voltage to six characters.
        QTest::newRow("1000 dW") << "P" << qint64(1000) << "100.00";
        QTest::newRow("1 dW") << "P" << qint64(1) << "  0.10";
        QTest::newRow("65535 dW") << "P" << qint64(65535) << "6553.50";
    }
    void readingTexts() {
        QFETCH(QString, kind);
        QFETCH(qint64, raw);
        QFETCH(QString, text);
        const QChar point(u'.');
        // The raw value is narrowed to the type each text function takes: 16-bit unsigned for
        // current and power, 32-bit signed for voltage.
        const QString made = kind == "I"   ? run::CurrentText(std::uint16_t(raw), point)
                             : kind == "V" ? run::VoltageText(std::int32_t(raw), point)
                                           : run::PowerText(std::uint16_t(raw), point);
        QCOMPARE(made, text);
        // The decimal character is the caller's, so a comma gives " 12,35" with the same padding
        // and rounding.
        QCOMPARE(run::VoltageText(12345, u','), QStringLiteral(" 12,35"));
    }

    // What a run may carry as labels: the known keys only, texts without control characters,
    // a cycle as a whole number (kept without leading zeros); an empty value removes a label.
    void labels_data() {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("kept"); // LabelsText, or "!" + part of the refusal
        QTest::newRow("cell and cycle")
            << QStringList{"cell=B7-12", "cycle=014"} << QStringLiteral("cell=B7-12 cycle=14");
        // The key is matched without regard to case and stored in lower case; blanks around key
        // and value are trimmed, and a value holding a blank is written in quotes.
        QTest::newRow("key in capitals, blanks trimmed")
            << QStringList{"Device = LFP 100Ah "} << QStringLiteral("device=\"LFP 100Ah\"");
        // An empty value removes the label set before, leaving no labels and an empty text.
        QTest::newRow("empty value drops") << QStringList{"note=warm", "note="} << QString();
        QTest::newRow("unknown key")
            << QStringList{"colour=red"} << QStringLiteral("!expected one of");
        QTest::newRow("no equals sign") << QStringList{"cell"} << QStringLiteral("!KEY=VALUE");
        QTest::newRow("cycle not a number")
            << QStringList{"cycle=3b"} << QStringLiteral("!whole number");
        QTest::newRow("negative cycle")
            << QStringList{"cycle=-1"} << QStringLiteral("!whole number");
        QTest::newRow("line break") << QStringList{"note=a\nb"} << QStringLiteral("!control");
        // The 200-character limit refuses a cell of 201, while the note row below keeps 1000
        // characters, so the limit does not reach the note.
        QTest::newRow("too long") << QStringList{"cell=" + QString(201, u'x')}
                                  << QStringLiteral("!at most 200");
        QTest::newRow("a long note") << QStringList{"note=" + QString(1000, u'x')}
                                     << QStringLiteral("note=") + QString(1000, u'x');
    }
    void labels() {
        QFETCH(QStringList, assignments);
        QFETCH(QString, kept);
        run::Labels labels;
        QString refusal;
        for (const QString& a : assignments)
            if (refusal.isEmpty()) refusal = run::TakeLabel(a, &labels);
        if (kept.startsWith(u'!')) {
            QVERIFY2(refusal.contains(kept.mid(1)), qPrintable(refusal));
            return;
        }
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QCOMPARE(run::LabelsText(labels), kept);
        // Through JSON and back unchanged; what another program adds that is no label is left out.
        QCOMPARE(run::LabelsFromJson(run::LabelsJson(labels)).value(), labels);
    }

    // What the operator is told of the log, after a reading and on the watch's clock.
    void loggingNote_data() {
        QTest::addColumn<bool>("lastWritten");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<qint64>("longestWaitMs");
        QTest::addColumn<bool>("logging");
        QTest::addColumn<QString>("note");
        QTest::newRow("all written") << true << "" << 0 << qint64(0) << true << "";
        // A problem is not told while the longest wait is at most 1000 ms; 1001 ms below is told.
        QTest::newRow("a lock held for a moment stays quiet")
            << true << "the log is locked by another program" << 3 << qint64(1000) << true << "";
        QTest::newRow("waited past a second")
            << true << "the disk is full" << 14 << qint64(1001) << false
            << "14 readings wait to be written: the disk is full";
        // One waiting reading takes the singular "waits", more take "wait", and an empty problem
        // leaves the count alone without a colon.
        QTest::newRow("one reading") << true << "the disk is full" << 1 << qint64(5000) << false
                                     << "1 reading waits to be written: the disk is full";
        QTest::newRow("no reason given")
            << true << "" << 2 << qint64(5000) << false << "2 readings wait to be written";
        QTest::newRow("a reading not written at all")
            << false << "no log at its place" << 0 << qint64(0) << false << "no log at its place";
        // When the last reading was not written, the problem leads and any readings still waiting
        // are appended in brackets.
        QTest::newRow("not written, and others wait")
            << false << "readings that waited were lost (x)" << 2 << qint64(0) << false
            << "readings that waited were lost (x) (2 waiting)";
    }
    void loggingNote() {
        QFETCH(bool, lastWritten);
        QFETCH(QString, problem);
        QFETCH(int, waiting);
        QFETCH(qint64, longestWaitMs);
        QFETCH(bool, logging);
        QFETCH(QString, note);
        const run::LoggingState state =
            run::LoggingStateFor(lastWritten, problem, std::size_t(waiting), longestWaitMs);
        QCOMPARE(state.logging, logging);
        QCOMPARE(run::LoggingNote(state), note);
        // The reason the session reports names no count, so that it changes only with the
        // reason, not with every reading.
        QVERIFY(!state.why.contains(QString::number(waiting)) || waiting == 0);
    }

    void labelsFromJsonLeaveOutWhatIsNoLabel() {
        // Only known keys holding non-empty strings are taken: "rig" is no known key, "cycle" is a
        // number rather than a string, and "note" is empty.
        const auto read = run::LabelsFromJson(R"({"cell":"B7","rig":"3","cycle":4,"note":""})");
        QVERIFY(read);
        QCOMPARE(*read, (run::Labels{{QStringLiteral("cell"), QStringLiteral("B7")}}));
        // JSON that is not an object yields an empty result rather than empty labels.
        QVERIFY(!run::LabelsFromJson("[1]"));
    }
};

// Runs the slots without constructing a QApplication.
QTEST_APPLESS_MAIN(RunRulesTest)
#include "test_run_rules.moc"
