// The log under storage faults during a run: a file deleted, replaced, moved, read-only or
// damaged. Logging says when a reading was not kept, resumes by itself once a writable log is
// in place, and never writes a row with a wrong ID.
#include "ModalAnswerer.h"
#include "StoreTestSupport.h"
#include "platform/Clock.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// As the main window logs a reply: the count becomes the new row's ID.
bool LogOne(TDataModdulADO& module) {
    TDrenavo reading;
    reading.ID = module.ReadingCount();
    reading.VolVal = QStringLiteral(" 12.00");
    reading.CurVal = QStringLiteral("1.00");
    reading.PowVal = QStringLiteral(" 12.00");
    return module.InsertReading(reading);
}

QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestLogFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;

    std::unique_ptr<TADOConnection> Outside(const QString& path) {
        return storetest::LogConnection(path);
    }

    // The IDs in the log at path in the order they were written, read by a connection of its
    // own after checking the file is sound.
    QList<int> IdsIn(const QString& path) {
        auto connection = Outside(path);
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("PRAGMA integrity_check");
        query.Open();
        if (query.Field(0).toString() != QStringLiteral("ok")) return {-1};
        query.SetSQL("select ID from Drenavo order by rowid");
        query.Open();
        QList<int> ids;
        for (query.First(); !query.Eof(); query.Next())
            ids << query.Field(0).toInt();
        return ids;
    }

    void Exec(const QString& path, const QString& sql) {
        auto connection = Outside(path);
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL(sql);
        query.ExecSQL();
    }

private slots:
    void init() {
        qunsetenv("DRENAVO_DB_PASSWORD");
        qunsetenv("DRENAVO_DB");
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("DRENAVO_SETTINGS", dir_->filePath("settings.conf").toLocal8Bit());
        TDataModdulADO::SetDatabaseFolder(dir_->path());
        path_ = dir_->filePath("Table/Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(path_));
    }
    void cleanup() {
        TDataModdulADO::SetDatabaseFolder(QString());
        dir_.reset();
    }

    void deletedOrReplacedLogIsFollowed_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<int>>("idsAtTheEnd");
        QTest::newRow("deleted, then a fresh log") << "delete" << QList<int>{0, 1};
        QTest::newRow("deleted with its -wal and -shm, then a fresh log")
            << "delete all" << QList<int>{0, 1};
        QTest::newRow("replaced by another log") << "replace" << QList<int>{0, 1, 2};
        QTest::newRow("moved aside and back") << "move" << QList<int>{0, 1, 2, 3, 4};
    }
    void deletedOrReplacedLogIsFollowed() {
        QFETCH(QString, fault);
        QFETCH(QList<int>, idsAtTheEnd);
        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        for (int i = 0; i < 3; ++i)
            QVERIFY(LogOne(module));

        const QString aside = dir_->filePath("aside.mdb");
        if (fault == "replace") {
            // Another log with one row of its own takes the place in one step.
            QVERIFY(storetest::MakeDatabase(aside));
            Exec(aside, "insert into Drenavo (ID) values(0)");
            QCOMPARE(::rename(QFile::encodeName(aside).constData(),
                              QFile::encodeName(path_).constData()),
                     0);
        } else {
            if (fault == "move")
                QVERIFY(QFile::rename(path_, aside));
            else
                QVERIFY(QFile::remove(path_));
            if (fault == "delete all") {
                QFile::remove(path_ + "-wal");
                QFile::remove(path_ + "-shm");
            }
            // Nothing can be logged while there is no log: the main window says so.
            QVERIFY(!LogOne(module));
            QVERIFY(!LogOne(module));
            QVERIFY(!QFile::exists(path_));
            if (fault == "move")
                QVERIFY(QFile::rename(aside, path_));
            else
                QVERIFY(storetest::MakeDatabase(path_));
        }
        // Logging resumes by itself, numbered from the log now in place.
        QVERIFY(LogOne(module));
        QVERIFY(LogOne(module));
        QCOMPARE(module.ReadingCount(), idsAtTheEnd.size());
        QCOMPARE(IdsIn(path_), idsAtTheEnd);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    void readOnlyLogResumesOnceWritable() {
        storetest::PermissionsBind bind;
        if (::geteuid() == 0 && !bind.IsActive())
            QSKIP("runs as root and cannot drop the permission override");
        QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadUser));
        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        // Opened for reading: start-up is quiet, but no reading is kept.
        QCOMPARE(boxes.Texts(), QStringList());
        QCOMPARE(module.ReadingCount(), 0);
        QVERIFY(!LogOne(module));
        QVERIFY(!LogOne(module));

        QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ReadUser | QFile::WriteUser));
        QVERIFY(LogOne(module));
        QVERIFY(LogOne(module));
        QCOMPARE(IdsIn(path_), QList<int>({0, 1}));
        QCOMPARE(boxes.Texts(), QStringList());
    }

private:
    // 64 bytes over one page of the log file, aligned to its 1024-byte pages.
    static void DamagePage(const QString& path, double where) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 page = qint64(file.size() * where) / 1024;
        QVERIFY(page > 3);
        QVERIFY(file.seek(page * 1024 + 100));
        QVERIFY(file.write(QByteArray(64, '\x5a')) == 64);
    }
    void FillLog(int rows) {
        Exec(path_, QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n"
                                   " where i < %1) insert into Drenavo"
                                   " (ID,VolVal,CurVal,PowVal,TestDate)"
                                   " select i, ' 12.00', '1.00', ' 12.00', 'then' from n")
                        .arg(rows - 1));
    }
    static TDataModdulADO::Logged Append(TDataModdulADO& module) {
        TDrenavo reading;
        reading.VolVal = QStringLiteral(" 12.00");
        reading.CurVal = QStringLiteral("1.00");
        reading.PowVal = QStringLiteral(" 12.00");
        return module.AppendReading(reading, QDateTime::currentDateTime());
    }
    // What `drenavo-cli info` says of the log.
    storetest::ToolRun Info() {
        return storetest::RunTool(QStringLiteral(DRENAVO_CLI_PATH),
                                  {QStringLiteral("info"), QStringLiteral("--db"), path_});
    }

private slots:
    void damagedLogKeepsNoRowAndSaysSo_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("where");
        // A short log is looked through while connecting. Of a long one (over 4 MiB), only
        // what the next rows go through; the rest by the look through the whole file that
        // connecting starts beside the work.
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("a page amid the readings") << 3000 << 0.5 << true;
        QTest::newRow("the last page") << 3000 << 0.99 << true;
        QTest::newRow("long: a page amid the readings") << 150000 << 0.5 << false;
        QTest::newRow("long: the last page, where the next row goes") << 150000 << 0.9999 << true;
    }
    void damagedLogKeepsNoRowAndSaysSo() {
        QFETCH(int, rows);
        QFETCH(double, where);
        QFETCH(bool, atOnce);
        FillLog(rows);
        DamagePage(path_, where);
        QVERIFY(!QFile::exists(path_ + "-wal"));
        const QByteArray damaged = FileHash(path_);
        {
            ModalAnswerer boxes;
            TDataModdulADO module;
            store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
            QCOMPARE(module.LogDamaged(), atOnce);
            QTRY_VERIFY_WITH_TIMEOUT(module.LogDamaged(), 20000);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(module.ReadingCount(), 0);
                QVERIFY(!LogOne(module));
                QCOMPARE(Append(module), TDataModdulADO::Logged::Failed);
                QVERIFY2(module.LogProblem().contains(QStringLiteral("damaged")),
                         qPrintable(module.LogProblem()));
            }
            QVERIFY(!module.Checkpoint());
        }
        // Not a byte written: no row numbered from the failed count.
        QCOMPARE(FileHash(path_), damaged);
        QVERIFY(!QFile::exists(path_ + "-wal") || QFileInfo(path_ + "-wal").size() == 0);

        // The command line tells the damage and fails, rather than telling of an empty log.
        // Plain `info` looks at what opening looks at (all of a short log, the schema and the
        // last pages of a long one) and reads the count the log keeps; --check looks through
        // every page.
        const storetest::ToolRun info =
            atOnce ? Info()
                   : storetest::RunTool(QStringLiteral(DRENAVO_CLI_PATH),
                                        {QStringLiteral("info"), QStringLiteral("--check"),
                                         QStringLiteral("--db"), path_});
        if (!atOnce) {
            const storetest::ToolRun plain = Info();
            QCOMPARE(plain.exitCode, 0);
            QVERIFY2(plain.out.contains(QByteArray("rows:       ") + QByteArray::number(rows)),
                     plain.out.constData());
        }
        QVERIFY(info.started);
        QCOMPARE(info.exitCode, 1);
        QVERIFY2(info.err.contains("damaged"), info.err.constData());
        QVERIFY2(!info.err.trimmed().contains('\n'), info.err.constData()); // one line
        QVERIFY2(!info.out.contains("rows:"), info.out.constData());
    }

    // A page of another table spoilt in a long log: counting the readings does not see it,
    // the look through every page does.
    void infoCheckLooksThroughEveryPage() {
        FillLog(150000);
        Exec(path_, QStringLiteral("create table Other (t text)"));
        Exec(path_, QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n"
                                   " where i < 3000) insert into Other"
                                   " select printf('%0100d', i) from n"));
        Exec(path_, QStringLiteral("delete from Other where rowid > 2800"));
        // Amid the rows of the second table: neither on the way of the next rows nor a reading.
        DamagePage(path_, 0.96);
        const storetest::ToolRun plain = Info();
        QCOMPARE(plain.exitCode, 0);
        const storetest::ToolRun checked = storetest::RunTool(
            QStringLiteral(DRENAVO_CLI_PATH),
            {QStringLiteral("info"), QStringLiteral("--check"), QStringLiteral("--db"), path_});
        QCOMPARE(checked.exitCode, 1);
        QVERIFY2(checked.err.contains("damaged"), checked.err.constData());
    }

    // A page spoilt on disk while readings are logged: the look through the log after the next
    // periodic copy finds it, and nothing more is written; a sound log put in its place is
    // logged on again.
    void damageDuringARunIsFoundAtTheNextCheckpoint() {
        FillLog(3000);
        QDateTime now = QDateTime::currentDateTime();
        platform::SetNowFunction([&] { return now; });
        const auto realClock = qScopeGuard([] { platform::SetNowFunction({}); });
        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        QVERIFY(!module.LogDamaged());
        const auto period = [&] {
            now = now.addSecs(TDataModdulADO::CheckpointPeriodSecs);
            module.CheckpointIfDue();
        };
        for (int i = 0; i < 5; ++i)
            QCOMPARE(Append(module), TDataModdulADO::Logged::Written);
        period();
        QTRY_VERIFY_WITH_TIMEOUT(!module.Checking(), 20000);
        QVERIFY(!module.LogDamaged());

        DamagePage(path_, 0.5);
        // The page is not on the way of the next row: the writes themselves go on.
        QCOMPARE(Append(module), TDataModdulADO::Logged::Written);
        period();
        QTRY_VERIFY_WITH_TIMEOUT(module.LogDamaged(), 20000);
        const QByteArray damaged = FileHash(path_);
        QCOMPARE(Append(module), TDataModdulADO::Logged::Failed);
        QVERIFY2(module.LogProblem().contains(QStringLiteral("damaged")),
                 qPrintable(module.LogProblem()));
        QVERIFY(!module.Checkpoint());
        QCOMPARE(FileHash(path_), damaged);

        QVERIFY(QFile::rename(path_, dir_->filePath("damaged.mdb")));
        QVERIFY(storetest::MakeDatabase(path_));
        QCOMPARE(Append(module), TDataModdulADO::Logged::Written);
        QVERIFY(!module.LogDamaged());
        QCOMPARE(IdsIn(path_), QList<int>({0}));
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // The disk fills up during a run: readings wait in memory as they do for a lock, and go
    // into the log in order, numbered without a gap, once there is room again.
    void fullDiskKeepsReadingsUntilThereIsRoom() {
        const QString mount = dir_->filePath("small");
        QVERIFY(QDir().mkpath(mount));
        if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=2m") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs to fill (%1); needs root")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        const auto unmount =
            qScopeGuard([&] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
        TDataModdulADO::SetDatabaseFolder(mount);
        const QString path = mount + "/Table/Drenavo.mdb";
        QVERIFY(storetest::MakeDatabase(path));

        QStringList logged;
        const auto append = [&](TDataModdulADO& module) {
            TDrenavo reading;
            reading.VolVal = QStringLiteral("%1").arg(logged.size(), 6);
            reading.CurVal = QStringLiteral("1.00");
            reading.PowVal = QStringLiteral(" 12.00");
            logged << reading.VolVal;
            return module.AppendReading(reading, QDateTime::currentDateTime());
        };
        using Logged = TDataModdulADO::Logged;
        ModalAnswerer boxes;
        {
            TDataModdulADO module;
            store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
            for (int i = 0; i < 20; ++i)
                QCOMPARE(append(module), Logged::Written);

            // Every byte of the filesystem taken by another file.
            QFile filler(mount + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            int held = 0;
            for (int i = 0; i < 200; ++i) {
                const Logged outcome = append(module);
                QVERIFY2(outcome != Logged::Failed, qPrintable(module.LogProblem()));
                held += outcome == Logged::Held ? 1 : 0;
            }
            QVERIFY(held > 0);
            QVERIFY(module.WaitingCount() > 0);
            QCOMPARE(module.LogProblem(), QStringLiteral("the disk is full"));

            filler.close();
            QVERIFY(filler.remove());
            for (int i = 0; i < 10; ++i)
                QVERIFY(append(module) != Logged::Failed);
            // What still waits goes in before the file is brought up to date.
            QVERIFY(module.Checkpoint());
            QCOMPARE(module.WaitingCount(), std::size_t(0));
        }
        QCOMPARE(boxes.Texts(), QStringList());

        // The log file alone, copied elsewhere, holds every reading in order.
        const QString copy = dir_->filePath("copy.mdb");
        QVERIFY(QFile::copy(path, copy));
        auto connection = Outside(copy);
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("select ID, VolVal from Drenavo order by rowid");
        query.Open();
        QStringList rows, expected;
        for (query.First(); !query.Eof(); query.Next())
            rows << query.Field(0).toString() + u'|' + query.Field(1).toString();
        for (int i = 0; i < logged.size(); ++i)
            expected << QString::number(i) + u'|' + logged[i];
        QCOMPARE(rows, expected);
    }
};

QTEST_MAIN(TestLogFaults)
#include "test_log_faults.moc"
