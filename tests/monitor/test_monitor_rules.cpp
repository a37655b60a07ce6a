#include "MonitorRules.h"

#include <QtTest>

class MonitorRulesTest : public QObject {
    Q_OBJECT
private slots:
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

    void elapsedClock_data() {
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
};

QTEST_APPLESS_MAIN(MonitorRulesTest)
#include "test_monitor_rules.moc"
