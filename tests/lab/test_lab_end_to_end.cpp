// drenavo-cli as a lab station, end to end: a run against the simulated load, uploaded to a
// real throwaway central store that is killed (-9) and started again in the middle of it. The
// central rows equal the run's rows in the log value for value; the outage is told once.

#include "CliProcess.h"
#include "LabKit.h"
#include "SimProcess.h"
#include "run/ReadingLog.h"
#include "store/ADOConnection.h"

#include <QProcess>
#include <QtTest>

class LabEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void runThroughAStoreOutage() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        labkit::CentralStore store({QStringLiteral("e2e")});
        QVERIFY2(store.IsReady(), qPrintable(store.Error()));
        labkit::OutboxLog log;
        QVERIFY(log.IsReady());
        // The CLI opens the log with the password setting, here the kit's.
        qputenv("DRENAVO_DB_PASSWORD", labkit::OutboxLog::Password().toUtf8());
        SimProcess sim;
        QVERIFY(
            sim.start({"--current-ma", "1500", "--capacity-mah", "5000", "--time-scale", "60"}));

        QProcess cli;
        cli.start(CliProgram(), {"run", "--port", sim.device(), "--db", log.Path(), "--interval",
                                 "100", "--duration", "9s", "--central",
                                 store.StationConninfo("e2e"), "--station", "e2e"});
        QVERIFY(cli.waitForStarted());
        auto central = [&] {
            try {
                return store.Count(QStringLiteral("reading"));
            } catch (const std::exception&) {
                return std::int64_t(-1);
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(central() >= 10, 10000);
        QVERIFY2(store.Cluster().Kill(), qPrintable(store.Cluster().Error()));
        QTest::qWait(2500);
        QVERIFY2(store.Cluster().Start(), qPrintable(store.Cluster().Error()));
        QVERIFY(cli.waitForFinished(40000));
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        QVERIFY2(cli.exitCode() == 0, qPrintable(err));
        QCOMPARE(err.count(QLatin1String("unreachable")), 1);
        QCOMPARE(err.count(QLatin1String(") reachable")), 1);

        const QList<QStringList> runs =
            store.Query(QStringLiteral("SELECT id, station, end_reason, readings FROM lab.run"));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0][1], QStringLiteral("e2e"));
        QCOMPARE(runs[0][2], QStringLiteral("duration"));
        const QUuid id(runs[0][0]);
        const QList<central::ReadingRow> remote = store.Readings(id);
        const QList<QStringList> logged = LogRows(log.Path());
        const QList<central::ReadingRow> outbox = lab::OutboxReadings(*log.Open(), id);
        QVERIFY(logged.size() > 40);
        QCOMPARE(runs[0][3].toLongLong(), qint64(logged.size()));
        QCOMPARE(remote.size(), logged.size());
        QCOMPARE(outbox.size(), logged.size());
        for (qsizetype i = 0; i < remote.size(); ++i) {
            const central::ReadingRow& r = remote[i];
            QCOMPARE(r.seq, std::int64_t(i));
            QCOMPARE(r.atUtc, outbox[i].atUtc);
            QCOMPARE(r.volts, outbox[i].volts);
            QCOMPARE(r.amps, outbox[i].amps);
            QCOMPARE(r.watts, outbox[i].watts);
            // The log's row: the same reading in the texts the window shows.
            const frames::ReplyFields raw{std::uint16_t(std::llround(r.amps * 1000)),
                                          std::int32_t(std::llround(r.volts * 1000)),
                                          std::uint16_t(std::llround(r.watts * 10))};
            const run::ReadingTexts texts = run::TextsOf(raw);
            QCOMPARE(logged[i][0], QString::number(i));
            QCOMPARE(logged[i][1], texts.voltage);
            QCOMPARE(logged[i][2], texts.current);
            QCOMPARE(logged[i][3], texts.power);
        }
    }
};

QTEST_GUILESS_MAIN(LabEndToEndTest)
#include "test_lab_end_to_end.moc"
