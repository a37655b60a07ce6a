/*
 * Checks the monitor's plain rules, with no window involved. It covers how a typed poll interval
 * becomes the one that runs, after how many readings the protection trips, and how the minimum
 * voltage becomes whole millivolts that readings are compared against. It also covers how an
 * elapsed time splits into clock parts and how raw current, voltage and power become text. Each
 * data table pairs inputs with expected results, and its test function feeds them through the
 * monitor functions.
 */
#include "MonitorRules.h"
#include "ReadingText.h"

#include <QtTest>

class MonitorRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Positive intervals pass unchanged, even 1 ms. Only zero and below, down to INT_MIN, run at
    // MinimumPollIntervalMs.
    void pollInterval_data() {
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("runs");
        QTest::newRow("designed") << 200 << 200;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("huge") << INT_MAX << INT_MAX;
        QTest::newRow("zero") << 0 << monitor::MinimumPollIntervalMs;
        QTest::newRow("negative") << -5 << monitor::MinimumPollIntervalMs;
        QTest::newRow("most negative") << INT_MIN << monitor::MinimumPollIntervalMs;
    }
    void pollInterval() {
        QFETCH(int, typed);
        QFETCH(int, runs);
        QCOMPARE(monitor::EffectivePollInterval(typed), runs);
    }

    // The reading that stops a run, for the interval typed in the dialog.
    void protectionTrips_data() {
        // The rows fit a trip decided by readings times interval. 1496 × 200 = 299200 ms and 997 ×
        // 300 = 299100 ms trip, while one reading fewer, 299000 and 298800 ms, does not.
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("trippingReading");
        QTest::newRow("200 ms") << 200 << 1496;
        QTest::newRow("300 ms") << 300 << 997;
        QTest::newRow("0 ms runs at the minimum") << 0 << 5981;
        QTest::newRow("negative runs at the minimum") << -1000 << 5981;
        QTest::newRow("largest interval") << INT_MAX << 1;
    }
    void protectionTrips() {
        QFETCH(int, typed);
        QFETCH(int, trippingReading);
        const int interval = monitor::EffectivePollInterval(typed);
        using monitor::ProtectElapsedMs;
        using monitor::ProtectionTrips;
        // The reading before is checked only when one exists, since with the largest interval the
        // first reading already trips.
        if (trippingReading > 1)
            QVERIFY(!ProtectionTrips(ProtectElapsedMs(trippingReading - 1, interval)));
        QVERIFY(ProtectionTrips(ProtectElapsedMs(trippingReading, interval)));
        // No wrap-around however long the count runs.
        QVERIFY(ProtectionTrips(ProtectElapsedMs(INT32_MAX, interval)));
    }

    // The minimum against readings equal to it, one millivolt above and one below.
    void minimumInWholeMillivolts_data() {
        // Halves round away from zero: 0.0125 gives 13 mV and -0.0125 gives -13. The double for
        // 2.01 lies just below it, yet it must give 2010, and 9999999 V needs 64 bits.
        QTest::addColumn<double>("minimum");
        QTest::addColumn<qint64>("millivolts");
        QTest::newRow("designed 0.01") << 0.01 << qint64(10);
        QTest::newRow("2.01, short in floating point") << 2.01 << qint64(2010);
        QTest::newRow("3.00") << 3.00 << qint64(3000);
        QTest::newRow("4.35") << 4.35 << qint64(4350);
        QTest::newRow("8.19") << 8.19 << qint64(8190);
        QTest::newRow("16.39") << 16.39 << qint64(16390);
        QTest::newRow("999.99") << 999.99 << qint64(999990);
        QTest::newRow("0.00") << 0.0 << qint64(0);
        QTest::newRow("-0.29 negative") << -0.29 << qint64(-290);
        QTest::newRow("-1.50 negative") << -1.5 << qint64(-1500);
        QTest::newRow("half a millivolt up") << 0.0125 << qint64(13);
        QTest::newRow("half a millivolt down") << -0.0125 << qint64(-13);
        QTest::newRow("beyond 32 bits") << 9999999.0 << qint64(9999999000);
    }
    void minimumInWholeMillivolts() {
        QFETCH(double, minimum);
        QFETCH(qint64, millivolts);
        const std::int64_t limit = monitor::MinimumMillivolts(minimum);
        QCOMPARE(limit, millivolts);
        // The equal-reading checks need a limit that fits an int32 with room for equal - 1.
        // CountsAsLow holds at the limit and below it.
        if (limit <= INT32_MAX && limit > INT32_MIN) {
            const auto equal = std::int32_t(limit);
            QVERIFY(monitor::CountsAsLow(equal, limit));
            QVERIFY(monitor::CountsAsLow(equal - 1, limit));
            if (limit < INT32_MAX) QVERIFY(!monitor::CountsAsLow(equal + 1, limit));
        }
    }

    void everyTwoDecimalMinimumCountsItsEqualReading() {
        // Every minimum the input can hold from 0.01 to 999.99, as the input holds it: the double
        // nearest the typed text.
        for (int hundredths = 1; hundredths <= 99999; ++hundredths) {
            // The text round trip yields the double the input holds. hundredths × 10 is the equal
            // reading, for example 201 becomes 2.01 V and 2010 mV.
            const double minimum = QString::number(hundredths / 100.0, 'f', 2).toDouble();
            const std::int64_t limit = monitor::MinimumMillivolts(minimum);
            const auto equal = std::int32_t(hundredths * 10);
            if (!monitor::CountsAsLow(equal, limit) || monitor::CountsAsLow(equal + 1, limit) ||
                !monitor::CountsAsLow(equal - 1, limit))
                QFAIL(qPrintable(QStringLiteral("minimum %1 V").arg(minimum, 0, 'f', 2)));
        }
    }

    void notANumberCountsNothing() {
        // A NaN minimum counts nothing as low, not even INT32_MIN. Plus infinity counts everything
        // and minus infinity nothing.
        const std::int64_t limit = monitor::MinimumMillivolts(std::nan(""));
        QVERIFY(!monitor::CountsAsLow(INT32_MIN, limit));
        QVERIFY(monitor::CountsAsLow(INT32_MAX, monitor::MinimumMillivolts(HUGE_VAL)));
        QVERIFY(!monitor::CountsAsLow(INT32_MIN, monitor::MinimumMillivolts(-HUGE_VAL)));
    }

    void elapsedClock_data() {
        // The clock wraps at 24 hours and drops milliseconds, so 59999 ms shows 00:00:59. A
        // negative span shows by its size.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << qint64(0) << "00:00:00";
        QTest::newRow("3661 s") << qint64(3'661'000) << "01:01:01";
        QTest::newRow("one day") << qint64(86'400'000) << "00:00:00";
        QTest::newRow("25 h") << qint64(90'000'000) << "01:00:00";
        QTest::newRow("just under a minute") << qint64(59'999) << "00:00:59";
        QTest::newRow("negative") << qint64(-3'661'000) << "01:01:01";
        QTest::newRow("23:59:59") << qint64(86'399'999) << "23:59:59";
    }
    void elapsedClock() {
        QFETCH(qint64, ms);
        QFETCH(QString, shown);
        const auto p = monitor::ElapsedClockParts(ms);
        QCOMPARE(QString::asprintf("%02d:%02d:%02d", p.hours, p.minutes, p.seconds), shown);
    }

    void readingTexts_data() {
        // Current in mA and power in tenths of a watt show with two decimals. Voltage in mV and
        // power pad to six characters, and voltage keeps a minus sign even at -0.00. Halves round
        // away from zero: 1235 mA gives 1.24 and -5 mV gives -0.01.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("1234 mA") << "I" << qint64(1234) << "1.23";
        QTest::newRow("1235 mA half up") << "I" << qint64(1235) << "1.24";
        QTest::newRow("125 mA") << "I" << qint64(125) << "0.13";
        QTest::newRow("0 mA") << "I" << qint64(0) << "0.00";
        QTest::newRow("65535 mA") << "I" << qint64(65535) << "65.54";
        QTest::newRow("12345 mV") << "V" << qint64(12345) << " 12.35";
        QTest::newRow("-12345 mV half away") << "V" << qint64(-12345) << "-12.35";
        QTest::newRow("5 mV") << "V" << qint64(5) << "  0.01";
        QTest::newRow("4 mV") << "V" << qint64(4) << "  0.00";
        QTest::newRow("0 mV") << "V" << qint64(0) << "  0.00";
        QTest::newRow("-1 mV keeps its sign") << "V" << qint64(-1) << " -0.00";
        QTest::newRow("-4 mV keeps its sign") << "V" << qint64(-4) << " -0.00";
        QTest::newRow("-5 mV half away") << "V" << qint64(-5) << " -0.01";
        QTest::newRow("-9995 mV") << "V" << qint64(-9995) << "-10.00";
        QTest::newRow("-99994 mV") << "V" << qint64(-99994) << "-99.99";
        QTest::newRow("-100000 mV") << "V" << qint64(-100000) << "-100.00";
        QTest::newRow("99995 mV") << "V" << qint64(99995) << "100.00";
        // -2147483648 mV is -2147483.648 V, which rounds to -2147483.65.
        QTest::newRow("most negative") << "V" << qint64(INT32_MIN) << "-2147483.65";
        QTest::newRow("largest") << "V" << qint64(INT32_MAX) << "2147483.65";
        QTest::newRow("1000 dW") << "P" << qint64(1000) << "100.00";
        QTest::newRow("1 dW") << "P" << qint64(1) << "  0.10";
        QTest::newRow("65535 dW") << "P" << qint64(65535) << "6553.50";
    }
    void readingTexts() {
        QFETCH(QString, kind);
        QFETCH(qint64, raw);
        QFETCH(QString, text);
        const QChar point(u'.');
        // The raw value is narrowed to the type each text function takes: uint16 for current and
        // power, int32 for voltage.
        const QString made = kind == "I"   ? monitor::CurrentText(std::uint16_t(raw), point)
                             : kind == "V" ? monitor::VoltageText(std::int32_t(raw), point)
                                           : monitor::PowerText(std::uint16_t(raw), point);
        QCOMPARE(made, text);
        // The decimal separator comes from the argument, not a fixed point.
        QCOMPARE(monitor::VoltageText(12345, u','), QStringLiteral(" 12,35"));
    }
};

// Only plain functions run here, so no application object is made.
QTEST_APPLESS_MAIN(MonitorRulesTest)
#include "test_monitor_rules.moc"
