// drenavo-cli run as a lab station, killed (-9) at a few moments: each reading's
// row of the log and its row of the lab's outbox are written together, so that after the kill
// the two tables hold the same readings, none in one without the other.
#include "CliProcess.h"
#include "SimProcess.h"
#include "StoreTestSupport.h"
#include "store/ADOConnection.h"
#include "store/Statement.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

qint64 Number(const QString& log, const QString& sql) {
    auto connection = storetest::LogConnection(log);
    connection->Open();
    return TStatement::QueryNumber(connection->Handle(), sql);
}

} // namespace

class CliOutboxKillTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void rowAndOutboxRowSurviveTogether_data() {
        QTest::addColumn<int>("rowsAtKill");
        for (int rows : {2, 5, 9, 14, 20, 27})
            QTest::newRow(qPrintable(QStringLiteral("row %1").arg(rows))) << rows;
    }
    void rowAndOutboxRowSurviveTogether() {
        QFETCH(int, rowsAtKill);
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("kill-%1.mdb").arg(rowsAtKill));
        QVERIFY(storetest::MakeDatabase(log));
        SimProcess sim;
        QVERIFY(sim.start({"--current-ma", "1500", "--capacity-mah", "200000"}));
        QProcess cli;
        // A store that cannot be reached: the station keeps everything in its outbox.
        cli.start(CliProgram(),
                  {"run", "--port", sim.device(), "--db", log, "--interval", "50", "--station",
                   "st-k", "--central", "host=/nonexistent port=1 dbname=lab"});
        QVERIFY(cli.waitForStarted());
        // Killed the moment the row appears: whatever goes with it must be in by then.
        {
            auto watch = storetest::LogConnection(log);
            watch->Open();
            QElapsedTimer waited;
            waited.start();
            while (TStatement::QueryNumber(watch->Handle(), QStringLiteral("select "
                                                                           "ifnull(max(rowid), 0) "
                                                                           "from Drenavo")) <
                   rowsAtKill)
                QVERIFY2(waited.elapsed() < 20000, "the run logs nothing");
            ::kill(pid_t(cli.processId()), SIGKILL);
        }
        QVERIFY(cli.waitForFinished(10000));

        const qint64 rows = Number(log, QStringLiteral("select count(*) from Drenavo"));
        // No outbox at all yet counts as none of its rows.
        const bool hasOutbox = Number(log, QStringLiteral("select count(*) from sqlite_master "
                                                          "where name = 'lab_reading'")) == 1;
        const qint64 outbox =
            hasOutbox ? Number(log, QStringLiteral("select count(*) from lab_reading")) : 0;
        qInfo("rows %lld, outbox readings %lld", rows, outbox);
        QVERIFY(rows >= rowsAtKill);
        QCOMPARE(outbox, rows);
        if (!hasOutbox) return;
        // Reading k of the run is the row numbered k, with the same values in both (the
        // row's texts have two decimals at most).
        const qint64 same = Number(
            log, QStringLiteral("select count(*) from Drenavo d join lab_reading l on l.seq = "
                                "d.ID where abs(l.voltage_v - cast(trim(d.VolVal) as real)) < "
                                "0.005 and abs(l.current_a - cast(trim(d.CurVal) as real)) < "
                                "0.005"));
        QCOMPARE(same, rows);
    }
};

QTEST_GUILESS_MAIN(CliOutboxKillTest)
#include "test_cli_outbox_kill.moc"
