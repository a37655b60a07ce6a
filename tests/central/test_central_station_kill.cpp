// A station process killed (-9) in the middle of a run and started again: what it had taken
// before it died reaches the store, once, and the next run goes on as usual.

#include "LabKit.h"
#include "store/ADOConnection.h"

#include <QProcess>
#include <QtTest>
#include <csignal>

class CentralStationKillTest : public QObject {
    Q_OBJECT

private slots:
    // Skips the test when no PostgreSQL cluster can be had; otherwise builds one store, knowing
    // only the station "st-k", shared by the whole test.
    void initTestCase() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        store_ = std::make_unique<labkit::CentralStore>(QStringList{QStringLiteral("st-k")});
        QVERIFY2(store_->IsReady(), qPrintable(store_->Error()));
    }

    void killedStationStartsAgain() {
        labkit::OutboxLog log;
        QVERIFY(log.IsReady());
        // Every station process below gets the same outbox path, st-k's connection string and
        // station name, followed by its own command.
        const QStringList base = {log.Path(), store_->StationConninfo("st-k"), "st-k"};

        QProcess first;
        first.start(QStringLiteral(STATION_PROC), base + QStringList{"run", "3000", "5"});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
        // The run id is the second space-separated word of the first line the station prints, so a
        // line "x abc" gives "abc".
        const QUuid killedRun(QString::fromLatin1(first.readLine()).section(u' ', 1).trimmed());
        QVERIFY(!killedRun.isNull());
        // Killed while it uploads: some readings are in the store, more wait in the outbox.
        QTRY_VERIFY_WITH_TIMEOUT(Count(killedRun) >= 200, 30000);
        ::kill(pid_t(first.processId()), SIGKILL);
        // SIGKILL leaves the station no chance to flush or note anything; waiting for it to finish
        // makes sure the outbox is read only after it is gone.
        QVERIFY(first.waitForFinished(10000));
        const auto outbox = lab::OutboxReadings(*log.Open(), killedRun);
        // The outbox, read after the kill, is the reference: the store must hold fewer readings
        // than it, or the kill came too late to prove anything.
        QVERIFY2(Count(killedRun) < outbox.size(), "killed after everything was uploaded");

        QProcess drain;
        // A fresh process told to drain must send what the killed one left and exit with 0; the
        // store must then match the outbox row for row.
        drain.start(QStringLiteral(STATION_PROC), base + QStringList{"drain"});
        QVERIFY(drain.waitForFinished(60000));
        QCOMPARE(drain.exitCode(), 0);
        VerifySame(log, killedRun, outbox.size());

        QProcess again;
        again.start(QStringLiteral(STATION_PROC), base + QStringList{"run", "100", "5"});
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 0);
        // The process has finished, so the second word of all its output is taken as the new run's
        // id.
        const QUuid nextRun(
            QString::fromLatin1(again.readAllStandardOutput()).section(u' ', 1).trimmed());
        VerifySame(log, nextRun, 100);
        // Ordered by start, the store must hold exactly two runs: the killed one without an end
        // time ("f") and the next one ended ("t").
        QCOMPARE(store_->Query(QStringLiteral(
                     "SELECT id, ended_at IS NOT NULL FROM lab.run ORDER BY started_at")),
                 (QList<QStringList>{{killedRun.toString(QUuid::WithoutBraces), "f"},
                                     {nextRun.toString(QUuid::WithoutBraces), "t"}}));
    }

private:
    // Takes the first cell of the first row; QList::value gives a default for a missing row, so an
    // empty result yields 0.
    qint64 Count(const QUuid& run) const {
        return store_
            ->Query(QStringLiteral("SELECT count(*) FROM lab.reading WHERE run_id = '%1'")
                        .arg(run.toString(QUuid::WithoutBraces)))
            .value(0)
            .value(0)
            .toLongLong();
    }

    // Both sides must hold `expected` readings, the store's seq must run 0, 1, 2 in order, and
    // each time and value must equal the outbox row at the same index.
    void VerifySame(const labkit::OutboxLog& log, const QUuid& run, qsizetype expected) {
        const auto local = lab::OutboxReadings(*log.Open(), run);
        const auto remote = store_->Readings(run);
        QCOMPARE(local.size(), expected);
        QCOMPARE(remote.size(), local.size());
        for (qsizetype i = 0; i < local.size(); ++i) {
            QCOMPARE(remote[i].seq, std::int64_t(i));
            QCOMPARE(remote[i].atUtc, local[i].atUtc);
            QCOMPARE(remote[i].amps, local[i].amps);
            QCOMPARE(remote[i].volts, local[i].volts);
            QCOMPARE(remote[i].watts, local[i].watts);
        }
    }

    std::unique_ptr<labkit::CentralStore> store_;
};

QTEST_GUILESS_MAIN(CentralStationKillTest)
#include "test_central_station_kill.moc"
