// Readings that wait for the log: kept in a side file that the next program writes in, counted
// at the end when they cannot be written, and held back from a log copied over in place.
#include "ModalAnswerer.h"
#include "StoreTestSupport.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "store/Statement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestWaitingReadings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    int made_ = 0;

    // A reading of its own, so that the rows show which reading went where.
    TDataModdulADO::Logged Append(TDataModdulADO& module) {
        TDrenavo reading;
        reading.VolVal = QStringLiteral("%1").arg(made_++, 6);
        reading.CurVal = QStringLiteral("1.00");
        reading.PowVal = QStringLiteral(" 12.00");
        return module.AppendReading(reading, QDateTime::currentDateTime());
    }

    // "ID|VolVal" of every row in the log at path, in the order written; {"damaged"} when the
    // file fails its check.
    QStringList Rows(const QString& path) {
        auto connection = storetest::LogConnection(path);
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("PRAGMA integrity_check");
        query.Open();
        if (query.Field(0).toString() != QStringLiteral("ok")) return {"damaged"};
        query.SetSQL("select ID, VolVal from Drenavo order by rowid");
        query.Open();
        QStringList rows;
        for (query.First(); !query.Eof(); query.Next())
            rows << query.Field(0).toString() + u'|' + query.Field(1).toString().trimmed();
        return rows;
    }

    static QStringList Expected(int from, int to, int firstId = 0) {
        QStringList rows;
        for (int i = from; i < to; ++i)
            rows << QString::number(firstId + i - from) + u'|' + QString::number(i);
        return rows;
    }

    QStringList SideFiles() {
        return QDir(QFileInfo(path_).absolutePath())
            .entryList({QFileInfo(path_).fileName() + "-waiting-*"}, QDir::Files);
    }

    // Another program's write lock on the log, held while it lives.
    std::unique_ptr<TADOConnection> HoldLock() {
        auto locker = storetest::LogConnection(path_);
        locker->Open();
        TStatement(locker->Handle(), QStringLiteral("BEGIN IMMEDIATE")).Step();
        return locker;
    }

private slots:
    void init() {
        qunsetenv("DRENAVO_DB_PASSWORD");
        qunsetenv("DRENAVO_DB");
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("DRENAVO_SETTINGS", dir_->filePath("settings.conf").toLocal8Bit());
        qputenv("DRENAVO_END_WAIT_S", "0.3");
        TDataModdulADO::SetDatabaseFolder(dir_->path());
        path_ = dir_->filePath("Table/Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(path_));
        made_ = 0;
    }
    void cleanup() {
        qunsetenv("DRENAVO_END_WAIT_S");
        TDataModdulADO::SetDatabaseFolder(QString());
        dir_.reset();
    }

    // The end counts what it could not write and says why; the side file keeps those readings
    // encrypted, and the next program to open the log writes them in, in order.
    void theEndCountsAndTheNextStartWritesIn() {
        ModalAnswerer boxes;
        QString sideFile;
        {
            TDataModdulADO module;
            QCOMPARE(module.OpenProblems().size(), 0);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(Append(module), TDataModdulADO::Logged::Written);
            sideFile = module.WaitFilePath();
            QVERIFY(!sideFile.isEmpty());
            QCOMPARE(QFile::permissions(sideFile) & 0x0077, QFile::Permissions());
            auto locker = HoldLock();
            for (int i = 0; i < 5; ++i)
                QCOMPARE(Append(module), TDataModdulADO::Logged::Held);
            QCOMPARE(module.WaitingCount(), std::size_t(5));
            QCOMPARE(module.FinishWrites(), std::size_t(5));
            QVERIFY2(module.UnwrittenWhy().startsWith("the log is locked by another program; "
                                                      "they are kept in"),
                     qPrintable(module.UnwrittenWhy()));
            QCOMPARE(TDataModdulADO::UnwrittenText(5, QStringLiteral("why")),
                     QStringLiteral("5 readings not written (why)"));
            // Sealed: the readings' texts are nowhere in it.
            QFile file(sideFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("     5"));
            // The lock goes before the module does: after the count, nothing more is written.
            locker.reset();
        }
        QCOMPARE(Rows(path_), Expected(0, 3));
        // As another program's file, whose process is gone.
        const QString left = path_ + "-waiting-1";
        QVERIFY(QFile::rename(sideFile, left));
        {
            TDataModdulADO next;
            QCOMPARE(next.ReadingsTakenOver(), 5);
            QCOMPARE(Append(next), TDataModdulADO::Logged::Written);
        }
        QCOMPARE(Rows(path_), Expected(0, 9));
        QCOMPARE(SideFiles(), QStringList());
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // What is in the log is marked in the side file as it goes in: a program killed after a
    // backlog was partly written leaves only the rest to be written at the next start. A side
    // file that does not open with the log's password is left alone.
    void leftoversAreWrittenOnceOrLeftAlone_data() {
        QTest::addColumn<bool>("sealedAnew"); // its salt changed: the key no longer fits
        QTest::newRow("as the program left it") << false;
        QTest::newRow("not opening with the log's password") << true;
    }
    void leftoversAreWrittenOnceOrLeftAlone() {
        QFETCH(bool, sealedAnew);
        ModalAnswerer boxes;
        const QString left = path_ + "-waiting-2";
        {
            TDataModdulADO module;
            auto locker = HoldLock();
            for (int i = 0; i < 6; ++i)
                QCOMPARE(Append(module), TDataModdulADO::Logged::Held);
            locker.reset();
            // Three of the six go in, the others still wait: copied now, as if killed here.
            QCOMPARE(module.CatchUp(3), std::size_t(3));
            QVERIFY(QFile::copy(module.WaitFilePath(), left));
            QCOMPARE(module.FinishWrites(), std::size_t(0));
        }
        if (sealedAnew) {
            QFile file(left);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(8));
            QVERIFY(file.write(QByteArray(16, 'x')) == 16);
        }
        QCOMPARE(Rows(path_), Expected(0, 6));
        {
            TDataModdulADO next;
            QCOMPARE(next.ReadingsTakenOver(), sealedAnew ? 0 : 3);
            QCOMPARE(next.LeftoverProblem().contains("does not open with the log's password"),
                     sealedAnew);
        }
        if (!sealedAnew) {
            // The three that had not gone in when the copy was taken, written again after the
            // six: what a kill at that moment would have lost is there.
            const QStringList again{"6|3", "7|4", "8|5"};
            QCOMPARE(Rows(path_), Expected(0, 6) + again);
            QVERIFY(!QFile::exists(left));
        } else {
            QCOMPARE(Rows(path_), Expected(0, 6));
            QVERIFY(QFile::exists(left));
        }
        const QStringList leftAlone =
            sealedAnew ? QStringList{QFileInfo(left).fileName()} : QStringList();
        QCOMPARE(SideFiles(), leftAlone);
    }

    // Another log copied over the one in use, in place (`cp fresh.mdb log.mdb`): nothing more goes
    // into that file from the old connection; readings wait, saying why, and then go into the
    // file now at the path, numbered from its own rows.
    void logCopiedOverInPlaceIsLetGoOf() {
        ModalAnswerer boxes;
        TDataModdulADO module;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(Append(module), TDataModdulADO::Logged::Written);
        const QString fresh = dir_->filePath("fresh.mdb");
        QVERIFY(storetest::MakeDatabase(fresh));
        {
            QFile from(fresh), to(path_);
            QVERIFY(from.open(QIODevice::ReadOnly));
            QVERIFY(to.open(QIODevice::ReadWrite | QIODevice::Truncate));
            QVERIFY(to.write(from.readAll()) > 0);
        }
        const auto hash = [&] {
            QFile file(path_);
            return file.open(QIODevice::ReadOnly)
                       ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                       : QByteArray();
        };
        const QByteArray copied = hash();
        QCOMPARE(Append(module), TDataModdulADO::Logged::Held);
        QVERIFY2(module.LogProblem().contains("was overwritten in place by another file"),
                 qPrintable(module.LogProblem()));
        // Neither a write nor the copy into the file touches what was copied in.
        QVERIFY(!module.Checkpoint());
        QCOMPARE(hash(), copied);
        QVERIFY(QFile::exists(path_ + "-wal.overwritten"));
        QTRY_VERIFY_WITH_TIMEOUT(Append(module) == TDataModdulADO::Logged::Written,
                                 TDataModdulADO::OverwriteWaitMs + 3000);
        QCOMPARE(module.WaitingCount(), std::size_t(0));
        QVERIFY(module.Checkpoint());
        const QStringList rows = Rows(path_);
        QCOMPARE(rows, Expected(4, made_));
        QCOMPARE(boxes.Texts(), QStringList());
    }
};

QTEST_MAIN(TestWaitingReadings)
#include "test_waiting_readings.moc"
