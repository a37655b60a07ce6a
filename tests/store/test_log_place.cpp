// Where the log lives: beside the program when it can be there, in the user's data folder for
// a program installed where it cannot write, or wherever the command line or the settings name;
// and what the start-up boxes say about a log that cannot be opened.
#include "ModalAnswerer.h"
#include "StoreTestSupport.h"
#include "store/ADOConnection.h"
#include "store/ADOTable.h"
#include "store/DataModdulADO.h"
#include "store/LogPlace.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

namespace {

// The module's reading count becomes the new row's ID, as when the main window logs a reply, so a
// second call on a one-row log writes ID 1; only the voltage is filled in, and the result is
// whether InsertReading kept the row.
bool LogOne(TDataModdulADO& module) {
    TDrenavo reading;
    reading.ID = module.ReadingCount();
    reading.VolVal = QStringLiteral(" 12.00");
    return module.InsertReading(reading);
}

// Read and write for the owner alone: the rights a log made in the user data folder must have, and
// the rights given back to folders a test made unwritable so that the temporary folder can be
// removed.
const QFile::Permissions kOwnerOnly =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

} // namespace

class TestLogPlace : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    // A leftover password or named log in the environment would change which file opens, so both
    // are cleared. The settings file and XDG_DATA_HOME point into a fresh temporary folder, which
    // makes dir/data the user data folder.
    void init() {
        qunsetenv("DRENAVO_DB_PASSWORD");
        qunsetenv("DRENAVO_DB");
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("DRENAVO_SETTINGS", dir_->filePath("settings.conf").toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir_->filePath("data").toLocal8Bit());
    }
    // The folder and file are static on TDataModdulADO, so they are cleared here, or the next test
    // would start with this one's choice.
    void cleanup() {
        TDataModdulADO::SetDatabaseFolder(QString());
        TDataModdulADO::SetDatabaseFile(QString());
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("DRENAVO_DB");
        dir_.reset();
    }

    // The first four columns feed ChooseLogPlace: the named log, whether Table exists beside the
    // program, whether it could be made there, and the user data root. The last two are the
    // expected path and whether the log is made when missing.
    void placeIsChosen_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("tableExists");
        QTest::addColumn<bool>("tableCanBeMade");
        QTest::addColumn<QString>("userData");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("create");
        const QString beside = "/opt/dl/bin/Table/Drenavo.mdb";
        const QString user = "/home/u/.local/share/Drenavo/Table/Drenavo.mdb";
        QTest::newRow("portable folder with its log")
            << "" << true << false << "/home/u/.local/share" << beside << false;
        QTest::newRow("folder the program may write")
            << "" << false << true << "/home/u/.local/share" << beside << false;
        // Neither an existing nor a makeable Table: the log goes to the user data folder under
        // Drenavo/Table and is made on first use.
        QTest::newRow("installed where it cannot write")
            << "" << false << false << "/home/u/.local/share" << user << true;
        QTest::newRow("named log wins")
            << "/media/x/run.mdb" << false << false << "/home/u/.local/share"
            << "/media/x/run.mdb" << false;
        QTest::newRow("named log wins over a log beside the program")
            << "/media/x/run.mdb" << true << false << "/home/u/.local/share"
            << "/media/x/run.mdb" << false;
        // Without a user data folder there is nowhere else to go, so the place stays beside the
        // program and nothing is made.
        QTest::newRow("no user data folder either")
            << "" << false << false << "" << beside << false;
    }
    void placeIsChosen() {
        QFETCH(QString, named);
        QFETCH(bool, tableExists);
        QFETCH(bool, tableCanBeMade);
        QFETCH(QString, userData);
        QFETCH(QString, path);
        QFETCH(bool, create);
        // ChooseLogPlace works on plain values, so this test touches no disk; the program folder
        // is always /opt/dl/bin.
        const store::LogPlace place =
            store::ChooseLogPlace({named, "/opt/dl/bin", tableExists, tableCanBeMade, userData});
        QCOMPARE(place.path, path);
        QCOMPARE(place.createIfMissing, create);
    }

    void namedLogIsUsed_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("command line") << "command line";
        QTest::newRow("settings file") << "settings";
        QTest::newRow("environment") << "environment";
        QTest::newRow("command line over the environment") << "both";
    }
    void namedLogIsUsed() {
        QFETCH(QString, source);
        // A file name with a space, and a log beside the program as well, so picking the default
        // place would fail the DataSource check below.
        const QString named = dir_->filePath("logs/run 1.mdb");
        const QString other = dir_->filePath("logs/other.mdb");
        QVERIFY(storetest::MakeDatabase(named));
        QVERIFY(storetest::MakeDatabase(dir_->filePath("Table/Drenavo.mdb")));
        TDataModdulADO::SetDatabaseFolder(dir_->path());
        if (source == "command line" || source == "both") TDataModdulADO::SetDatabaseFile(named);
        // The temporary QSettings writes the value out when it is destroyed at the end of this
        // statement, before DatabasePath reads it.
        if (source == "settings")
            QSettings(qEnvironmentVariable("DRENAVO_SETTINGS"), QSettings::IniFormat)
                .setValue("database/path", named);
        if (source == "environment") qputenv("DRENAVO_DB", named.toLocal8Bit());
        // In "both" the environment names another file, yet named is expected: the command line
        // takes precedence over the environment.
        if (source == "both") qputenv("DRENAVO_DB", other.toLocal8Bit());
        QCOMPARE(TDataModdulADO::DatabasePath(), named);

        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        QVERIFY(LogOne(module));
        QCOMPARE(boxes.Texts(), QStringList());
        // The connection's DataSource shows which file was really opened, not only which path was
        // worked out.
        QCOMPARE(module.ADOConnection1->DataSource(), named);
    }

    void installedProgramKeepsItsLogInTheUserDataFolder() {
        storetest::PermissionsBind bind;
        // The owner override lets root write to read-only folders, so without the bind the
        // unwritable program folder would not be unwritable.
        if (::geteuid() == 0 && !bind.IsActive())
            QSKIP("runs as root and cannot drop the permission override");
        const QString program = dir_->filePath("prefix/bin");
        QVERIFY(QDir().mkpath(program));
        // Read and execute only: Table cannot be made beside the program, so the log moves to
        // dir/data/Drenavo/Table.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner |
                                                   QFile::ReadUser | QFile::ExeUser));
        TDataModdulADO::SetDatabaseFolder(program);
        const QString userLog = dir_->filePath("data/Drenavo/Table/Drenavo.mdb");
        QCOMPARE(TDataModdulADO::DatabasePath(), userLog);

        // One reading per start, so the count reads 1 after the first start and 2 after the
        // second, which holds only if the second start reused the file.
        for (int start = 1; start <= 2; ++start) {
            ModalAnswerer boxes;
            TDataModdulADO module;
            store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
            QCOMPARE(boxes.Texts(), QStringList());
            QVERIFY(LogOne(module));
            // Made with both tables on the first start, never made anew.
            QCOMPARE(module.ReadingCount(), start);
            QVERIFY(module.ADOTableCfg->Active());
        }
        QCOMPARE(QFile::permissions(userLog), kOwnerOnly);
        // The program folder stays untouched: no Table was made there.
        QVERIFY(!QFile::exists(program + "/Table"));
        // Write is given back so the temporary folder can be deleted.
        QVERIFY(QFile::setPermissions(program, kOwnerOnly | QFile::ExeOwner | QFile::ExeUser));
    }

    void unopenableLogBoxesNameThePathAndTheReason_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // Each reason is matched as a substring of the first box's details, after the file name.
        QTest::newRow("missing") << "missing"
                                 << "(not found)\nReason: unable to open database file";
        QTest::newRow("wrong password") << "password"
                                        << "\nReason: file is encrypted or is not a database";
        QTest::newRow("user data folder cannot be made") << "no user folder"
                                                         << "(not found)\nReason: cannot create";
    }
    void unopenableLogBoxesNameThePathAndTheReason() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        storetest::PermissionsBind bind;
        QString path = dir_->filePath("Table/Drenavo.mdb");
        TDataModdulADO::SetDatabaseFolder(dir_->path());
        if (fault == "password") {
            // The log is sealed with a password while DRENAVO_DB_PASSWORD is cleared, so opening
            // it fails.
            QVERIFY(storetest::MakeDatabase(path, storetest::kSecretPassword));
        } else if (fault == "no user folder") {
            if (::geteuid() == 0 && !bind.IsActive())
                QSKIP("runs as root and cannot drop the permission override");
            // An installed program whose user data folder is a file.
            const QString program = dir_->filePath("prefix/bin");
            QVERIFY(QDir().mkpath(program));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            // A plain file named data sits where the user data folder would be, so Drenavo/Table
            // cannot be made under it.
            QFile blocker(dir_->filePath("data"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            TDataModdulADO::SetDatabaseFolder(program);
            path = dir_->filePath("data/Drenavo/Table/Drenavo.mdb");
        }

        ModalAnswerer boxes;
        TDataModdulADO module;
        store::TellOpenProblems(module.OpenProblems()); // as the window's start-up does
        // The designed texts, with the file and the reason behind "Show Details...".
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[0].text, QStringLiteral("connection database failed!"));
        QVERIFY2(boxes.seen[0].details.startsWith("Database file: " + path),
                 qPrintable(boxes.seen[0].details));
        QVERIFY2(boxes.seen[0].details.contains(reason), qPrintable(boxes.seen[0].details));
        QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
        QVERIFY2(boxes.seen[1].details.startsWith("Database file: " + path),
                 qPrintable(boxes.seen[1].details));
        // The second box's text without its last character must appear after "Reason: " in its
        // details.
        QVERIFY(boxes.seen[1].details.contains("\nReason: " + boxes.seen[1].text.chopped(1)));
        // The password is never shown, whichever fault was set up.
        for (const auto& box : boxes.seen)
            QVERIFY(!box.details.contains(storetest::kSecretPassword));
        // Write is given back so the temporary folder can be removed; the result is not checked
        // because the folder exists only in one row.
        QFile::setPermissions(dir_->filePath("prefix/bin"), kOwnerOnly | QFile::ExeOwner);
    }
};

QTEST_MAIN(TestLogPlace)
#include "test_log_place.moc"
