// A writer killed with SIGKILL while it logs: the file stays sound and every row whose insert
// had returned is there; a copy of the log file alone, without its write-ahead log, holds every
// row up to the last checkpoint.
#include "StoreTestSupport.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

// Each test kills the crash writer at chosen points and then checks the log file through a
// separate connection.
class TestCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLosesNoReturnedRow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The writer and mkdb read the password setting: keep it at its default.
        qunsetenv("DRENAVO_DB_PASSWORD");
        // The settings path names a file that is never written, so no stored password setting
        // reaches the writer or mkdb.
        qputenv("DRENAVO_SETTINGS", dir.filePath("none.conf").toLocal8Bit());
        const QString path = dir.filePath("Table/Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(path));

        // promised grows across rounds: each new writer goes on numbering the same file, so rows
        // from earlier rounds must also survive later kills.
        QList<int> promised;
        // The three rounds kill the writer after 1, 40 and 300 printed IDs: once just after
        // start-up and twice deeper into logging.
        const QList<int> killAfter = {1, 40, 300};
        for (int round = 0; round < killAfter.size(); ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            writer.start(QStringLiteral(CRASH_WRITER_PATH), {dir.path()});
            QVERIFY(writer.waitForStarted(10000));
            QByteArray out;
            // The loop stops once at least the wanted number of lines has arrived; anything still
            // in the pipe is read after the kill.
            while (out.count('\n') < killAfter[round]) {
                QVERIFY2(writer.waitForReadyRead(30000), writer.readAllStandardError());
                out += writer.readAllStandardOutput();
            }
            writer.kill(); // SIGKILL
            QVERIFY(writer.waitForFinished(10000));
            // CrashExit shows the kill ended the writer, not its own bounded loop.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            out += writer.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n'))
                if (!line.isEmpty()) promised << line.toInt();

            const auto connection = storetest::LogConnection(path);
            TADOQuery query;
            query.SetConnection(connection.get());
            query.SetSQL("PRAGMA integrity_check");
            query.Open();
            QCOMPARE(query.Field(0).toString(), QStringLiteral("ok"));

            query.SetSQL("select ID from Drenavo");
            query.Open();
            QSet<int> stored;
            for (query.First(); !query.Eof(); query.Next())
                stored.insert(query.Field(0).toInt());
            // A set smaller than the row count means some ID was stored twice.
            QCOMPARE(stored.size(), query.RecordCount()); // no ID twice
            for (int id : std::as_const(promised))
                QVERIFY2(stored.contains(id), qPrintable(QString("row %1 lost").arg(id)));
            // Numbering stayed gapless; at most the insert in flight at each kill went
            // unreported.
            for (int id = 0; id < stored.size(); ++id)
                QVERIFY(stored.contains(id));
            // Each round may add one committed row whose ID was not printed before the kill.
            // Example: in the third round (round 2), up to 3 such rows are allowed.
            QVERIFY(stored.size() - promised.size() <= round + 1);
        }
    }

    void copyOfTheFileAloneHoldsEveryCheckpointedRow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qunsetenv("DRENAVO_DB_PASSWORD");
        qputenv("DRENAVO_SETTINGS", dir.filePath("none.conf").toLocal8Bit());
        const QString path = dir.filePath("Table/Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(path));

        QProcess writer;
        writer.start(QStringLiteral(CRASH_WRITER_PATH),
                     {dir.path(), QStringLiteral("--checkpoint-every"), QStringLiteral("40")});
        QVERIFY(writer.waitForStarted(10000));
        // Killed a little after its third checkpoint, with rows logged since.
        QByteArray out;
        // The -1 starting values keep the loop running until real lines arrive.
        int checkpoints = 0, lastCheckpointed = -1, lastLogged = -1;
        // Reading continues until three checkpoints have passed and at least 15 IDs have been
        // printed after the last one. With checkpoints at IDs 39, 79 and 119, the loop ends once
        // ID 134 is printed.
        while (checkpoints < 3 || lastLogged < lastCheckpointed + 15) {
            QVERIFY2(writer.waitForReadyRead(30000), writer.readAllStandardError());
            out += writer.readAllStandardOutput();
            // Only complete lines are consumed; a partial line stays in out until the next read.
            while (out.contains('\n')) {
                const QByteArray line = out.left(out.indexOf('\n'));
                out.remove(0, line.size() + 1);
                if (line.startsWith("checkpoint ")) {
                    ++checkpoints;
                    lastCheckpointed = line.mid(11).toInt();
                } else {
                    lastLogged = line.toInt();
                }
            }
        }
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        QVERIFY(QFile::exists(path + "-wal")); // rows since the checkpoint are there alone

        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath("Drenavo.mdb");
        // Only the main file is copied, not its -wal, so the copy shows what the checkpoints put
        // into the file itself.
        QVERIFY(QFile::copy(path, copy));
        const auto connection = storetest::LogConnection(copy);
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("PRAGMA integrity_check");
        query.Open();
        QCOMPARE(query.Field(0).toString(), QStringLiteral("ok"));
        query.SetSQL("select ID from Drenavo order by rowid");
        query.Open();
        // The message gives the copy's row count next to the number of checkpointed rows,
        // lastCheckpointed + 1.
        QVERIFY2(query.RecordCount() > lastCheckpointed,
                 qPrintable(QString("%1 rows in the copy, %2 checkpointed")
                                .arg(query.RecordCount())
                                .arg(lastCheckpointed + 1)));
        for (int id = 0; id <= lastCheckpointed; ++id) {
            // SetRecNo counts from 1, so record id + 1 in rowid order must carry ID id, proving
            // the rows reached the file in order.
            query.SetRecNo(id + 1);
            QCOMPARE(query.Field(0).toInt(), id);
        }
    }
};

QTEST_MAIN(TestCrash)
#include "test_crash.moc"
