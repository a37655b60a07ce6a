// The data module as the program uses it: start-up boxes, numbering of readings, the exact
// count whatever else changes the table, the time stamp, silent failures and the password.
#include "ModalAnswerer.h"
#include "StoreTestSupport.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using storetest::kSecretPassword;

namespace {

// These are the designed table's columns with no rows; the tests use it to remake the table after
// a drop, which brings the count back to 0.
const QString kCreateDrenavo = QStringLiteral(
    "create table Drenavo (ID integer, VolVal text, CurVal text, PowVal text, TestDate text)");

// Every field is derived from id so that rows can be told apart. TestDate carries a text the
// module must replace with its own time stamp.
TDrenavo Reading(int id) {
    return {id, QStringLiteral(" %1.00").arg(id), QStringLiteral("  0.5"),
            QStringLiteral("  %1.50").arg(id), QStringLiteral("caller's own date")};
}

// Runs a statement on any connection, bypassing the data module's own insert path; no error is
// caught here.
void Exec(TADOConnection* connection, const QString& sql) {
    TADOQuery query;
    query.SetConnection(connection);
    query.SetSQL(sql);
    query.ExecSQL();
}

} // namespace

class TestDataModule : public QObject {
    Q_OBJECT

private:
    // Held by pointer so init can give each test function a new empty folder; the old one is
    // removed when it is replaced.
    std::unique_ptr<QTemporaryDir> dir_;
    // This is the folder handed to the module; readingsAreNumberedFromZero moves it to a
    // subfolder.
    QString folder_;

    QString DatabasePath() const { return folder_ + QStringLiteral("/Table/Drenavo.mdb"); }

    // A connection of its own, as the records window or another process would have.
    std::unique_ptr<TADOConnection> Outside(const QString& password = QStringLiteral("quilt")) {
        return storetest::LogConnection(DatabasePath(), password);
    }

    // Every row as "ID|typeof(ID)|VolVal|CurVal|PowVal|TestDate", read through another
    // connection.
    QStringList StoredRows() {
        auto connection = Outside();
        TADOQuery query;
        query.SetConnection(connection.get());
        // typeof(ID) shows whether ID was stored as an integer rather than as text.
        query.SetSQL("select ID, typeof(ID), VolVal, CurVal, PowVal, TestDate from Drenavo "
                     "order by rowid");
        query.Open();
        QStringList rows;
        for (query.First(); !query.Eof(); query.Next()) {
            QStringList fields;
            for (int i = 0; i < query.FieldCount(); ++i)
                fields << query.Field(i).toString();
            // Fields are joined by '|', so the later checks pick field n with section(u'|', n).
            rows << fields.join(u'|');
        }
        return rows;
    }

    // The one value `sql` gives, read through another connection.
    QVariant ReadOutside(const QString& sql) {
        auto connection = Outside();
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL(sql);
        query.Open();
        return query.Field(0);
    }

    int CountedOutside() { return ReadOutside("select count(*) from Drenavo").toInt(); }

private slots:
    void init() {
        // Clearing the variable makes each test start from the default password unless it sets one
        // itself.
        qunsetenv("DRENAVO_DB_PASSWORD");
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        folder_ = dir_->path();
        // Each test gets its own settings file, so a password written by
        // passwordComesFromTheSetting does not reach the next test.
        qputenv("DRENAVO_SETTINGS", dir_->filePath("settings.conf").toLocal8Bit());
        TDataModdulADO::SetDatabaseFolder(folder_);
        // Clears any clock replacement left by testDateIsWhenTheInsertBegan.
        platform::SetNowFunction({});
    }
    void cleanup() {
        platform::SetNowFunction({});
        qunsetenv("DRENAVO_DB_PASSWORD");
        TDataModdulADO::SetDatabaseFolder(QString());
    }

    void readingsAreNumberedFromZero_data() {
        QTest::addColumn<QString>("subfolder");
        QTest::newRow("plain path") << "log";
        // A folder with blanks checks that the whole path reaches the connection.
        QTest::newRow("path with blanks") << "my log folder/with blanks";
    }
    void readingsAreNumberedFromZero() {
        QFETCH(QString, subfolder);
        folder_ = dir_->filePath(subfolder);
        TDataModdulADO::SetDatabaseFolder(folder_);
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        ModalAnswerer boxes;
        TDataModdulADO module;
        // Boxes appear only through TellOpenProblems, so calling it here shows that a sound file
        // gives none.
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        QCOMPARE(module.ReadingCount(), 0);
        for (int expected = 0; expected < 3; ++expected) {
            // Each ID is taken from ReadingCount before the insert, so three readings get 0, 1 and
            // 2.
            const int id = module.ReadingCount();
            QCOMPARE(id, expected);
            QVERIFY(module.InsertReading(Reading(id)));
        }
        QCOMPARE(module.ReadingCount(), 3);
        QCOMPARE(boxes.Texts(), QStringList());

        const QStringList rows = StoredRows();
        QCOMPARE(rows.size(), 3);
        for (int id = 0; id < 3; ++id) {
            const TDrenavo r = Reading(id);
            const QString head =
                QStringList({QString::number(id), "integer", r.VolVal, r.CurVal, r.PowVal})
                    .join(u'|');
            QVERIFY2(rows[id].startsWith(head + u'|'), qPrintable(rows[id]));
            // The caller's TestDate is dropped; the module stores its own time stamp instead.
            QVERIFY(!rows[id].contains(r.TestDate));
        }
    }

    void deleteByAnotherQueryRestartsNumbering() {
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        TDataModdulADO module;
        for (int i = 0; i < 3; ++i)
            QVERIFY(module.InsertReading(Reading(module.ReadingCount())));
        QCOMPARE(module.ReadingCount(), 3);

        TADOQuery records;
        records.SetConnection(module.ADOConnection1);
        // The delete goes through the module's own connection but not through the module, so only
        // a count read from the table can see it.
        records.SetSQL("delete  from Drenavo");
        records.ExecSQL();

        // The count drops to 0, so the next two readings are numbered 0 and 1 again.
        QCOMPARE(module.ReadingCount(), 0);
        QVERIFY(module.InsertReading(Reading(module.ReadingCount())));
        QVERIFY(module.InsertReading(Reading(module.ReadingCount())));
        QCOMPARE(StoredRows().size(), 2);
        QVERIFY(StoredRows()[0].startsWith("0|"));
        QVERIFY(StoredRows()[1].startsWith("1|"));
    }

    // Every case starts from 3 rows. Two own-query inserts give 5. The outside insert copies IDs 0
    // and 1 as 3 and 4, giving 5. Deleting IDs below 2 leaves 1. Drop and create leaves 0. A
    // rolled-back insert leaves 3. One insert while the module is disconnected gives 4.
    void countFollowsEveryOtherChange_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("expected");
        QTest::newRow("insert by another query") << "own query insert" << 5;
        QTest::newRow("insert by another connection") << "outside insert" << 5;
        QTest::newRow("delete by another connection") << "outside delete" << 1;
        QTest::newRow("table dropped and made anew") << "recreate" << 0;
        QTest::newRow("own insert rolled back") << "rollback" << 3;
        QTest::newRow("changed while disconnected") << "reconnect" << 4;
    }
    void countFollowsEveryOtherChange() {
        QFETCH(QString, change);
        QFETCH(int, expected);
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        TDataModdulADO module;
        for (int i = 0; i < 3; ++i)
            QVERIFY(module.InsertReading(Reading(module.ReadingCount())));
        QCOMPARE(module.ReadingCount(), 3);

        // outside is opened for every case but used only by some; it is reset before counting so
        // it holds nothing open.
        auto outside = Outside();
        if (change == "own query insert") {
            Exec(module.ADOConnection1, "insert into Drenavo (ID) values(3)");
            Exec(module.ADOConnection1, "insert into Drenavo (ID) values(4)");
        } else if (change == "outside insert") {
            Exec(outside.get(), "insert into Drenavo (ID) select ID + 3 from Drenavo where ID < 2");
        } else if (change == "outside delete") {
            Exec(outside.get(), "delete from Drenavo where ID < 2");
        } else if (change == "recreate") {
            Exec(module.ADOConnection1, "drop table Drenavo");
            Exec(module.ADOConnection1, kCreateDrenavo);
        } else if (change == "rollback") {
            Exec(module.ADOConnection1, "begin");
            // Inside the open transaction the module's count sees its own uncommitted row, giving
            // 4, until the rollback removes it.
            QVERIFY(module.InsertReading(Reading(3)));
            QCOMPARE(module.ReadingCount(), 4);
            Exec(module.ADOConnection1, "rollback");
        } else if (change == "reconnect") {
            // The module's connection is closed, so ReadingCount and the insert that follow must
            // work from a disconnected state.
            module.ADOConnection1->SetConnected(false);
            Exec(outside.get(), "insert into Drenavo (ID) values(3)");
        }
        outside.reset();

        QCOMPARE(module.ReadingCount(), expected);
        // The count is also read through another connection, so it must match what is stored and
        // not just the module's own view.
        QCOMPARE(CountedOutside(), expected);
        // One more insert proves numbering goes on from the new count; after the outside delete,
        // for example, it gets ID 1 and the count becomes 2.
        QVERIFY(module.InsertReading(Reading(module.ReadingCount())));
        QCOMPARE(module.ReadingCount(), expected + 1);
        QCOMPARE(CountedOutside(), expected + 1);
    }

    void testDateIsWhenTheInsertBegan_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("dateOnly");
        // The midnight rows expect the date alone, even 999 ms into the first second; one second
        // later the time is kept.
        const QDate day(2024, 3, 6);
        QTest::newRow("afternoon") << QDateTime(day, QTime(14, 7, 9)) << false;
        QTest::newRow("midnight") << QDateTime(day, QTime(0, 0, 0)) << true;
        QTest::newRow("late in the first second") << QDateTime(day, QTime(0, 0, 0, 999)) << true;
        QTest::newRow("one second after midnight") << QDateTime(day, QTime(0, 0, 1)) << false;
    }
    void testDateIsWhenTheInsertBegan() {
        QFETCH(QDateTime, start);
        QFETCH(bool, dateOnly);
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        TDataModdulADO module;
        // Every read of the clock is a second later than the one before.
        int reads = 0;
        bool queryUntouchedAtFirstRead = false;
        // Each read of the clock returns start plus one more second, so a stamp taken at any read
        // but the first would differ from start.
        platform::SetNowFunction([&] {
            // This records whether the module read the clock before setting up its insert
            // statement.
            if (reads == 0) queryUntouchedAtFirstRead = module.ADOQuery1->SQL().isEmpty();
            return start.addSecs(reads++);
        });
        QVERIFY(module.InsertReading(Reading(0)));
        QVERIFY(reads >= 1);
        QVERIFY(queryUntouchedAtFirstRead);

        // Field 5 of the joined row is TestDate.
        const QString stored = StoredRows().value(0).section(u'|', 5);
        QCOMPARE(stored, platform::DateTimeText(start));
        if (dateOnly)
            QCOMPARE(stored, QLocale::system().toString(start.date(), QLocale::ShortFormat));
        else
            QVERIFY(stored.size() >
                    QLocale::system().toString(start.date(), QLocale::ShortFormat).size());
    }

    void unopenableFileShowsTwoBoxesAndRunsOn_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        // A missing file, a file made with the default password and a plain text file each give
        // the connection box followed by the database's own message.
        QTest::newRow("missing") << "none"
                                 << "unable to open database file.";
        QTest::newRow("wrong password") << "other key"
                                        << "file is encrypted or is not a database.";
        QTest::newRow("not a database") << "text"
                                        << "file is encrypted or is not a database.";
    }
    void unopenableFileShowsTwoBoxesAndRunsOn() {
        QFETCH(QString, file);
        QFETCH(QString, report);
        // The module is keyed with kSecretPassword, so a file made with the default password
        // cannot be read.
        qputenv("DRENAVO_DB_PASSWORD", kSecretPassword.toUtf8());
        if (file == "other key") QVERIFY(storetest::MakeDatabase(DatabasePath(), "quilt"));
        if (file == "text") {
            QVERIFY(QDir().mkpath(folder_ + "/Table"));
            QFile text(DatabasePath());
            QVERIFY(text.open(QIODevice::WriteOnly));
            // Filling the file with text means it exists but is no database.
            text.write(QByteArray(2048, 'x'));
        }

        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        QCOMPARE(boxes.Texts(), QStringList({"connection database failed!", report}));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);

        QCOMPARE(module.ReadingCount(), 0);
        // With no open file, an insert fails without a new box (still two seen) and leaves the
        // query inactive.
        QVERIFY(!module.InsertReading(Reading(0)));
        QVERIFY(!module.ADOQuery1->Active());
        QCOMPARE(module.ReadingCount(), 0);
        QCOMPARE(boxes.seen.size(), 2);
        // Opening a missing file does not create it; in the other cases the file stays in place.
        QCOMPARE(QFile::exists(DatabasePath()), file != "none");
    }

    void missingPowerCfgReportsOnceAndLogs() {
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        // Only PowerCfg is removed, so one critical box appears and readings still go into
        // Drenavo.
        Exec(Outside().get(), "drop table PowerCfg");

        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        QCOMPARE(boxes.Texts(), QStringList({"no such table: PowerCfg."}));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        QVERIFY(module.InsertReading(Reading(module.ReadingCount())));
        QCOMPARE(module.ReadingCount(), 1);
        QCOMPARE(boxes.seen.size(), 1);
    }

    void failedInsertIsSilentAndRecovers() {
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        // The table is dropped after start-up, so the module opened cleanly and the failure comes
        // only at the insert.
        Exec(module.ADOConnection1, "drop table Drenavo");

        // A failed insert returns false without a box, leaves the query inactive and keeps the
        // count at 0.
        QVERIFY(!module.InsertReading(Reading(0)));
        QVERIFY(!module.ADOQuery1->Active());
        QCOMPARE(module.ReadingCount(), 0);

        Exec(module.ADOConnection1, kCreateDrenavo);
        // Once the table is back the module recovers without being remade: the reading gets ID 0
        // and the count becomes 1.
        QVERIFY(module.InsertReading(Reading(module.ReadingCount())));
        QCOMPARE(module.ReadingCount(), 1);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // While another connection of the program rewrites the log, readings wait in memory
    // instead of waiting for its lock; they are then written in order, numbered after the
    // change, and a reading that could never be written is told by the next one.
    void heldReadingsAreWrittenInOrderAfterTheHold() {
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        TDataModdulADO module;
        const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
        using Logged = TDataModdulADO::Logged;
        // The 7 in Reading(7) is not what gets stored: AppendReading numbers rows itself, as the
        // heads below show with IDs 0, 1 and 2 for readings 2, 3 and 4.
        QCOMPARE(module.AppendReading(Reading(7), start), Logged::Written);
        QCOMPARE(module.AppendReading(Reading(7), start), Logged::Written);

        module.HoldWrites();
        // Both rows are deleted while writes are held, so the held readings must be numbered from
        // 0 when they are released.
        Exec(Outside().get(), "delete  from Drenavo");
        QCOMPARE(module.AppendReading(Reading(2), start.addSecs(1)), Logged::Held);
        QCOMPARE(module.AppendReading(Reading(3), start.addSecs(2)), Logged::Held);
        // Held readings are not yet in the file.
        QCOMPARE(CountedOutside(), 0);
        QVERIFY(module.ReleaseWrites());
        // Reading 4 follows the two released readings and gets ID 2. Each row keeps the time stamp
        // it was handed, not the time of the release.
        QCOMPARE(module.AppendReading(Reading(4), start.addSecs(3)), Logged::Written);
        QStringList heads;
        for (const QString& row : StoredRows())
            heads << row.section(u'|', 0, 2) + u'|' + row.section(u'|', 5);
        QCOMPARE(heads,
                 (QStringList{"0|integer| 2.00|" + platform::DateTimeText(start.addSecs(1)),
                              "1|integer| 3.00|" + platform::DateTimeText(start.addSecs(2)),
                              "2|integer| 4.00|" + platform::DateTimeText(start.addSecs(3))}));

        module.HoldWrites();
        QCOMPARE(module.AppendReading(Reading(5), start), Logged::Held);
        // Dropping the table while reading 5 is held makes its release fail.
        Exec(module.ADOConnection1, "drop table Drenavo");
        QVERIFY(!module.ReleaseWrites());
        // Failed here stands for the held reading 5. Reading 6 is not kept either: once the table
        // is remade, it holds only reading 8, as ID 0.
        QCOMPARE(module.AppendReading(Reading(6), start), Logged::Failed);
        Exec(module.ADOConnection1, kCreateDrenavo);
        QCOMPARE(module.AppendReading(Reading(8), start), Logged::Written);
        QCOMPARE(StoredRows().size(), 1);
        QVERIFY(StoredRows()[0].startsWith("0|integer| 8.00|"));
    }

    // What goes along a reading (the lab's outbox rows) is written in the reading's own
    // transaction: a failure of either leaves neither; held readings keep theirs, and writes
    // along no reading keep their place among the readings.
    void alongWritesShareTheReadingsTransaction() {
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        Exec(Outside().get(), "create table side (k text)");
        TDataModdulADO module;
        using Logged = TDataModdulADO::Logged;
        const QDateTime at(QDate(2026, 3, 1), QTime(10, 0));
        // along makes a write that inserts its key into side, so the order of the keys shows the
        // order in which the writes went in.
        const auto along = [](const QString& k) -> store::AlongWrite {
            return [k](TADOConnection& c) {
                Exec(&c, QStringLiteral("insert into side values('%1')").arg(k));
            };
        };
        // broken always fails because its table does not exist, which makes the whole transaction
        // fail.
        const store::AlongWrite broken = [](TADOConnection& c) {
            Exec(&c, "insert into nosuch values(1)");
        };
        // Keys in rowid order, joined by blanks and read through another connection.
        const auto side = [this] {
            return ReadOutside("select group_concat(k, ' ') from (select k from side order by "
                               "rowid)")
                .toString();
        };

        QCOMPARE(module.AppendReading(Reading(0), at, {along("r0")}), Logged::Written);
        // Reading 1 fails together with its along writes: neither it nor r1 is stored, so the
        // count stays 1 and side holds only r0.
        QCOMPARE(module.AppendReading(Reading(1), at, {along("r1"), broken}), Logged::Failed);
        QCOMPARE(CountedOutside(), 1);
        QCOMPARE(side(), QString("r0"));
        // A failing write along no reading reports Failed at once instead of being held.
        QCOMPARE(module.WriteAlong(broken), Logged::Failed);

        // Held: the writes along none and the readings' own go in, in the order handed over.
        module.HoldWrites();
        QCOMPARE(module.WriteAlong(along("begun")), Logged::Held);
        QCOMPARE(module.AppendReading(Reading(2), at, {along("r2")}), Logged::Held);
        QCOMPARE(module.WriteAlong(along("event")), Logged::Held);
        QCOMPARE(module.AppendReading(Reading(3), at, {along("r3")}), Logged::Held);
        QCOMPARE(side(), QString("r0"));
        QVERIFY(module.ReleaseWrites());
        // The release keeps the order handed over, with writes along none placed between the
        // readings.
        QCOMPARE(side(), QString("r0 begun r2 event r3"));
        QCOMPARE(CountedOutside(), 3);

        // Another program's write lock: a write along none waits for it, and goes in first with
        // the next reading once the lock is let go of.
        auto locker = Outside();
        // begin immediate takes the write lock on another connection, so the module cannot write
        // until the rollback.
        Exec(locker.get(), "begin immediate");
        QCOMPARE(module.WriteAlong(along("ended")), Logged::Held);
        QCOMPARE(module.AppendReading(Reading(4), at, {along("r4")}), Logged::Held);
        Exec(locker.get(), "rollback");
        QCOMPARE(module.AppendReading(Reading(5), at, {along("r5")}), Logged::Written);
        QCOMPARE(side(), QString("r0 begun r2 event r3 ended r4 r5"));
        // Reading 1 failed, so five readings are stored: 0, 2, 3, 4 and 5, numbered 0 to 4.
        QCOMPARE(CountedOutside(), 5);
        QCOMPARE(module.ReadingCount(), 5);
    }

    // Another connection keeping the write lock (a shell, another program on the same log)
    // does not hold up the poll for the usual wait: the readings are kept, and written in
    // order once the lock is free, by the next reading or by a checkpoint.
    void readingsWaitOutAnotherWriter() {
        QVERIFY(storetest::MakeDatabase(DatabasePath()));
        TDataModdulADO module;
        using Logged = TDataModdulADO::Logged;
        const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
        auto outside = Outside();
        // The other connection holds the write lock, so these appends return Held instead of
        // waiting for it.
        Exec(outside.get(), "begin immediate");
        QCOMPARE(module.AppendReading(Reading(1), start), Logged::Held);
        QCOMPARE(module.AppendReading(Reading(2), start), Logged::Held);
        Exec(outside.get(), "commit");
        QCOMPARE(module.AppendReading(Reading(3), start), Logged::Written);
        QCOMPARE(module.ADOConnection1->BusyTimeout(), 1000);

        Exec(outside.get(), "begin immediate");
        QCOMPARE(module.AppendReading(Reading(4), start), Logged::Held);
        Exec(outside.get(), "commit");
        // No fifth reading follows, so the checkpoint is what writes reading 4, as ID 3.
        module.Checkpoint();
        QStringList heads;
        for (const QString& row : StoredRows())
            heads << row.section(u'|', 0, 2);
        QCOMPARE(heads, (QStringList{"0|integer| 1.00", "1|integer| 2.00", "2|integer| 3.00",
                                     "3|integer| 4.00"}));
    }

    void passwordComesFromTheSetting_data() {
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("key");
        // The environment wins over the settings file, and the file wins over the default.
        QTest::newRow("default") << ""
                                 << ""
                                 << "quilt";
        QTest::newRow("settings file") << "from-file-9"
                                       << ""
                                       << "from-file-9";
        QTest::newRow("environment over file") << "from-file-9"
                                               << "from-env-3"
                                               << "from-env-3";
    }
    void passwordComesFromTheSetting() {
        QFETCH(QString, settingsFile);
        QFETCH(QString, environment);
        QFETCH(QString, key);
        if (!settingsFile.isEmpty()) {
            // This writes to the per-test file that init set in DRENAVO_SETTINGS; QSettings saves
            // it when the object goes out of scope.
            QSettings settings(qEnvironmentVariable("DRENAVO_SETTINGS"), QSettings::IniFormat);
            settings.setValue("database/password", settingsFile);
        }
        if (!environment.isEmpty()) qputenv("DRENAVO_DB_PASSWORD", environment.toUtf8());
        // mkdb reads the same setting.
        QVERIFY(storetest::MakeDatabase(DatabasePath(),
                                        environment.isEmpty() ? QString() : environment));

        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        QCOMPARE(boxes.Texts(), QStringList());
        QVERIFY(module.InsertReading(Reading(0)));
        auto keyed = Outside(key);
        // Connecting with key succeeds only if the file carries that password.
        QVERIFY_THROWS_NO_EXCEPTION(keyed->SetConnected(true));
    }
};

QTEST_MAIN(TestDataModule)
#include "test_data_module.moc"
