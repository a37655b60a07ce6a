// The database layer on real encrypted files: connecting, keying, tables, queries with bound
// values, navigation, and the mkdb tool that makes the files.
#include "StoreTestSupport.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/ADOTable.h"
#include "store/DatabaseError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using storetest::kSecretPassword;

// Each private slot runs as one test, and init runs before every test and before every data row,
// so each of them gets a new temporary folder and a log path that does not exist yet.
class TestDatabaseLayer : public QObject {
    Q_OBJECT

private:
    // Replacing it in init destroys the previous QTemporaryDir, which by default removes that
    // folder and every file a test left in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Tests that need a database create the file first with MakeDatabase or mkdb.
    // mkdbCreatesButNeverOverwrites points this at the file mkdb made, so that Connection() opens
    // it.
    QString path_;

    // The connection starts closed. The tests expect the first query or table that uses it to
    // connect it, and expect a refused connect to leave it closed.
    std::unique_ptr<TADOConnection> Connection(const QString& password = kSecretPassword) {
        return storetest::LogConnection(path_, password);
    }

    // Values bind by position, so values[0] fills the first placeholder; ExecSQL is meant for
    // statements that return no rows.
    static void Exec(TADOConnection* connection, const QString& sql,
                     const QVariantList& values = {}) {
        TADOQuery query;
        query.SetConnection(connection);
        query.SetSQL(sql);
        for (int i = 0; i < values.size(); ++i)
            query.SetParameter(i, values[i]);
        query.ExecSQL();
    }

    static QVariant One(TADOConnection* connection, const QString& sql) {
        TADOQuery query;
        query.SetConnection(connection);
        query.SetSQL(sql);
        query.Open();
        return query.Field(0);
    }

    // A file that cannot be opened gives an empty array, so a missing file hashes the same before
    // and after a refused connect.
    static QByteArray FileHash(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        path_ = dir_->filePath(QStringLiteral("Drenavo.mdb"));
    }

    // Each path holds something a naive key=value or quoted split would break: blanks, a
    // semicolon, a double quote, or blanks at both ends. DataSource must return it unchanged.
    void connectionStringNamesThePathOnly_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/tmp/log/Table/Drenavo.mdb";
        QTest::newRow("blanks") << "/tmp/my log folder/Table/Drenavo.mdb";
        QTest::newRow("semicolon") << "/tmp/a;b/Drenavo.mdb";
        QTest::newRow("quote") << "/tmp/a\"b/Drenavo.mdb";
        QTest::newRow("edge blanks") << " /tmp/x/Drenavo.mdb ";
    }
    void connectionStringNamesThePathOnly() {
        QFETCH(QString, path);
        TADOConnection connection;
        connection.SetPassword(kSecretPassword);
        connection.SetConnectionString(TADOConnection::ConnectionStringFor(path));
        QVERIFY(connection.ConnectionString().startsWith(QStringLiteral("Data Source=")));
        // The password is set on the connection on its own and must never appear in the string.
        QVERIFY(!connection.ConnectionString().contains(kSecretPassword));
        QCOMPARE(connection.DataSource(), path);
    }

    // The key matches without regard to case or the blanks around it, and the value is trimmed, so
    // " /a/b c.mdb " becomes "/a/b c.mdb". That is why ConnectionStringFor must keep the edge
    // blanks of the last path above from being trimmed.
    void connectionStringAmongOtherKeys() {
        TADOConnection connection;
        connection.SetConnectionString(
            QStringLiteral("Provider=Any;  data source = /a/b c.mdb ;Persist Security Info=False"));
        QCOMPARE(connection.DataSource(), QStringLiteral("/a/b c.mdb"));
    }

    // The expected texts are the database engine's own messages. A foreign key, plain text and a
    // zero-length file all give the same one, so an empty file is refused rather than set up as a
    // new database.
    void connectFailsWithTheDatabaseMessage_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "none"
                                      << "unable to open database file";
        QTest::newRow("wrong password") << "other key"
                                        << "file is encrypted or is not a database";
        QTest::newRow("not a database") << "text"
                                        << "file is encrypted or is not a database";
        QTest::newRow("empty file") << "empty"
                                    << "file is encrypted or is not a database";
    }
    void connectFailsWithTheDatabaseMessage() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        if (setup == "other key") QVERIFY(storetest::MakeDatabase(path_, QStringLiteral("quilt")));
        if (setup == "text") {
            QFile file(path_);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        if (setup == "empty") {
            QFile file(path_);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The hash is taken before connecting, so any byte the refused connect writes shows up in
        // the comparison at the end.
        const QByteArray before = FileHash(path_);
        auto connection = Connection(kSecretPassword);
        try {
            connection->SetConnected(true);
            QFAIL("connected");
        } catch (const EDatabaseError& error) {
            QCOMPARE(error.Message(), message);
            // Neither the message nor what() may carry the password.
            QVERIFY(!error.Message().contains(kSecretPassword));
            QVERIFY(!QString::fromUtf8(error.what()).contains(kSecretPassword));
        }
        QVERIFY(!connection->Connected());
        // For "none" the file must still be missing, so a failed connect never creates it.
        QCOMPARE(QFile::exists(path_), setup != "none");
        // Refused without a byte written, and nothing left beside it.
        QCOMPARE(FileHash(path_), before);
        QVERIFY(!QFile::exists(path_ + "-wal"));
    }

    void connectKeysAndMakesCommitsDurable() {
        QVERIFY(storetest::MakeDatabase(path_, kSecretPassword));
        auto connection = Connection();
        connection->SetConnected(true);
        QVERIFY(connection->Connected());
        // The mode is checked on this connection after keying; WAL is why -wal and -shm files
        // appear beside the log in later tests.
        QCOMPARE(One(connection.get(), "PRAGMA journal_mode").toString(), QStringLiteral("wal"));
        QCOMPARE(One(connection.get(), "PRAGMA synchronous").toInt(), 2); // FULL
    }

    // MakeDatabase leaves PowerCfg empty, with columns ID, Name and Value. Opening the table must
    // connect the closed connection by itself.
    void tableOpensThroughClosedConnection() {
        QVERIFY(storetest::MakeDatabase(path_, kSecretPassword));
        auto connection = Connection();
        TADOTable table;
        table.SetConnection(connection.get());
        table.SetTableName(QStringLiteral("PowerCfg"));
        table.Open();
        QVERIFY(connection->Connected());
        QVERIFY(table.Active());
        QCOMPARE(table.RecordCount(), 0);
        QCOMPARE(table.FieldNames(), QStringList({"ID", "Name", "Value"}));

        // Closed first, so no data set of this connection is reading the table while it is
        // dropped.
        table.Close();
        Exec(connection.get(), "drop table PowerCfg");
        try {
            table.Open();
            QFAIL("opened a dropped table");
        } catch (const EDatabaseError& error) {
            QCOMPARE(error.Message(), QStringLiteral("no such table: PowerCfg"));
        }
        // A failed Open leaves the table inactive, not half open.
        QVERIFY(!table.Active());
    }

    // Each text would break or change the SQL if it were spliced into it. "  1.25" and "" check
    // that binding keeps them as text, neither turned into a number nor into NULL.
    void boundTextsAreStoredVerbatim_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophe") << "it's";
        QTest::newRow("injection") << "'); drop table Drenavo; --";
        QTest::newRow("leading blanks") << "  1.25";
        QTest::newRow("empty") << "";
        QTest::newRow("non-ascii") << QString::fromUtf8("Grüße 5 µA");
        QTest::newRow("quote and semicolon") << "a\"b;c";
    }
    void boundTextsAreStoredVerbatim() {
        QFETCH(QString, text);
        QVERIFY(storetest::MakeDatabase(path_, kSecretPassword));
        auto connection = Connection();
        // Positional binding on insert; the select below binds by name, with the name given
        // without its colon.
        Exec(connection.get(), "insert into Drenavo (ID,VolVal) values(?,?)", {1, text});

        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("select VolVal, typeof(VolVal) as T from Drenavo where VolVal = :v");
        query.SetParameter(QStringLiteral("v"), text);
        query.Open();
        QCOMPARE(query.RecordCount(), 1);
        QCOMPARE(query.FieldByName("VolVal").toString(), text);
        QCOMPARE(query.FieldByName("T").toString(), QStringLiteral("text"));
        // Exactly one row shows that the injection text ran no second statement.
        QCOMPARE(One(connection.get(), "select count(*) from Drenavo").toInt(), 1);
    }

    void resultSetNavigation() {
        QVERIFY(storetest::MakeDatabase(path_, kSecretPassword));
        auto connection = Connection();
        // Three rows: VolVal " V0" to " V2", with a leading blank, and TestDate bound as NULL.
        for (int id = 0; id < 3; ++id)
            Exec(connection.get(), "insert into Drenavo values(?,?,?,?,?)",
                 {id, QString(" V%1").arg(id), "c", "p", QVariant()});

        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("select * from Drenavo order by ID");
        query.Open();
        QCOMPARE(query.RecordCount(), 3);
        // Field names follow the table's column order.
        QCOMPARE(query.FieldNames(), QStringList({"ID", "VolVal", "CurVal", "PowVal", "TestDate"}));
        QList<int> recNos, ids;
        // RecNo counts from 1. FieldByName matches "id" to "ID" without regard to case.
        for (query.First(); !query.Eof(); query.Next()) {
            recNos << query.RecNo();
            ids << query.FieldByName("id").toInt();
        }
        QCOMPARE(recNos, QList<int>({1, 2, 3}));
        QCOMPARE(ids, QList<int>({0, 1, 2}));
        // After Next runs past the end, Eof is true, yet the cursor stays on record 3 and Field
        // still reads its values.
        QCOMPARE(query.RecNo(), 3);
        QCOMPARE(query.Field(1).toString(), QStringLiteral(" V2"));
        // A NULL column comes back as an invalid QVariant.
        QVERIFY(!query.Field(4).isValid()); // NULL
        query.Prior();
        QCOMPARE(query.RecNo(), 2);
        query.SetRecNo(1);
        QCOMPARE(query.Field(0).toInt(), 0);
        // Value takes a row counted from 0 and a column, so (2, 1) is " V2". It reads without
        // moving the cursor, which stays on record 1.
        QCOMPARE(query.Value(2, 1).toString(), QStringLiteral(" V2"));
        QCOMPARE(query.RecNo(), 1);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.FieldByName("Nope"));
        // Only columns 0 to 4 exist, so 5 raises, as an unknown field name does.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.Field(5));

        query.Close();
        query.SetSQL("select * from Drenavo where ID > 99");
        query.Open();
        // An empty result is still active, with RecordCount 0, RecNo 0 and Eof already true.
        QVERIFY(query.Active());
        QCOMPARE(query.RecordCount(), 0);
        QCOMPARE(query.RecNo(), 0);
        QVERIFY(query.Eof());
    }

    void queryMisuseRaisesAndChangesNothing() {
        QVERIFY(storetest::MakeDatabase(path_, kSecretPassword));
        auto connection = Connection();
        TADOQuery query;
        query.SetConnection(connection.get());

        // A named parameter the statement does not contain raises rather than being ignored.
        query.SetSQL("insert into Drenavo (ID) values(:id)");
        query.SetParameter(QStringLiteral("other"), 1);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.ExecSQL());

        // Two statements in one SQL text raise instead of running.
        query.SetSQL("insert into Drenavo (ID) values(1); insert into Drenavo (ID) values(2)");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.ExecSQL());

        query.SetSQL("insert into Drenavo (ID) values(?)");
        query.SetParameter(1, 5); // only one placeholder, counted from 0
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.ExecSQL());

        query.SetSQL("delete from Drenavo");
        // Open on a statement that returns no rows raises and leaves the query inactive.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.Open());
        QVERIFY(!query.Active());

        // A count of 0 shows that none of the refused statements ran, not even the first insert of
        // the two-statement text.
        QCOMPARE(One(connection.get(), "select count(*) from Drenavo").toInt(), 0);
    }

    // No database file exists here. Both Open and ExecSQL must raise, leave the connection closed
    // and create no file.
    void queryOnUnopenableFileFailsTheOperation() {
        auto connection = Connection();
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("select * from Drenavo");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.Open());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.ExecSQL());
        QVERIFY(!connection->Connected());
        QVERIFY(!QFile::exists(path_));
    }

    // Disconnecting closes the query opened on the connection. Reopening the query reconnects, and
    // Session grows, so the second session can be told apart from the first.
    void disconnectClosesDataSetsAndReopens() {
        QVERIFY(storetest::MakeDatabase(path_, kSecretPassword));
        auto connection = Connection();
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("select * from PowerCfg");
        query.Open();
        const quint64 session = connection->Session();
        connection->SetConnected(false);
        QVERIFY(!query.Active());
        query.Open();
        QVERIFY(query.Active());
        QVERIFY(connection->Connected());
        QVERIFY(connection->Session() > session);
    }

    // The row is written under the key "quilt". The inner block ends the connection before the
    // file's bytes are read.
    void fileIsUnreadableWithoutTheKey() {
        QVERIFY(storetest::MakeDatabase(path_, QStringLiteral("quilt")));
        {
            auto connection = Connection(QStringLiteral("quilt"));
            Exec(connection.get(), "insert into Drenavo (ID,VolVal) values(?,?)",
                 {1, "needle-4711"});
        }
        QFile file(path_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("needle-4711"));
        // The file holds neither the written text nor the plain SQLite header string.
        QVERIFY(!bytes.contains("SQLite format 3"));

        // The plain sqlite3 tool must fail and print nothing of the row. The sqlcipher tool, given
        // the key on its standard input, must read the row back.
        const auto plain = storetest::RunTool("sqlite3", {path_, "select * from Drenavo"});
        QVERIFY(plain.started);
        QVERIFY(plain.exitCode != 0);
        QVERIFY(!plain.out.contains("needle"));

        const auto keyed = storetest::RunTool("sqlcipher", {path_},
                                              "PRAGMA key='quilt';\nselect VolVal from Drenavo;\n");
        QVERIFY(keyed.started);
        QCOMPARE(keyed.exitCode, 0);
        QVERIFY2(keyed.out.contains("needle-4711"), keyed.out + keyed.err);
    }

    void mkdbCreatesButNeverOverwrites() {
        // The parent folders do not exist, so mkdb must create them too.
        const QString path = dir_->filePath(QStringLiteral("new folder/Table/Drenavo.mdb"));
        const auto made = storetest::RunMkdb({path}, kSecretPassword);
        QCOMPARE(made.exitCode, 0);
        path_ = path;
        {
            auto connection = Connection();
            TADOTable table;
            table.SetConnection(connection.get());
            table.SetTableName(QStringLiteral("Drenavo"));
            table.Open();
            QCOMPARE(table.FieldNames(),
                     QStringList({"ID", "VolVal", "CurVal", "PowVal", "TestDate"}));
            table.Close();
            // The row gives the file content whose hash must survive the later mkdb runs.
            Exec(connection.get(), "insert into Drenavo (ID) values(42)");
        }
        const QByteArray before = FileHash(path);
        QVERIFY(!before.isEmpty());

        // A second run without options fails and says "already exists". With --if-missing it exits
        // 0 and prints nothing. Neither run may change the file.
        const auto again = storetest::RunMkdb({path}, kSecretPassword);
        QVERIFY(again.exitCode != 0);
        QVERIFY(again.err.contains("already exists"));
        const auto quiet = storetest::RunMkdb({"--if-missing", path}, kSecretPassword);
        QCOMPARE(quiet.exitCode, 0);
        QVERIFY(quiet.err.isEmpty());
        QCOMPARE(FileHash(path), before);
        // Hidden files are listed as well, so no -wal, -shm or other file may remain beside the
        // log.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"Drenavo.mdb"}));

        // No arguments exits with 2, apart from 1, the code for refusals.
        QCOMPARE(storetest::RunMkdb({}).exitCode, 2);
    }

    // What mkdb refuses: an empty password setting up front, with what to set and no file
    // left behind; an empty file where the log should be, which is no log.
    void mkdbRefusals_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("emptyFileThere");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("said");
        QTest::newRow("empty password") << "" << false << QStringList()
                                        << "the database password setting is empty: set "
                                           "DRENAVO_DB_PASSWORD, or password in the [database] "
                                           "group of the settings file";
        QTest::newRow("empty password, --if-missing") << "" << false << QStringList{"--if-missing"}
                                                      << "the database password setting is empty";
        QTest::newRow("an empty file")
            << "quilt" << true << QStringList() << "is an empty file, not a log";
        QTest::newRow("an empty file, --if-missing")
            << "quilt" << true << QStringList{"--if-missing"} << "is an empty file, not a log";
    }
    void mkdbRefusals() {
        QFETCH(QString, password);
        QFETCH(bool, emptyFileThere);
        QFETCH(QStringList, options);
        QFETCH(QString, said);
        const QString folder = dir_->filePath(QStringLiteral("refused"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/Drenavo.mdb";
        if (emptyFileThere) {
            QFile empty(path);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        // Options go before the path. Each refusal exits 1 with exactly one line on standard
        // error.
        const auto made = storetest::RunMkdb(options + QStringList{path}, password);
        QCOMPARE(made.exitCode, 1);
        QVERIFY2(made.err.contains(said.toUtf8()), made.err.constData());
        QCOMPARE(made.err.count('\n'), 1);
        // The folder is left as it was: empty, or holding only the empty file that was already
        // there.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 emptyFileThere ? QStringList({"Drenavo.mdb"}) : QStringList());
        QFile::remove(path);
    }

    void newLogIsItsOwnersAlone_data() {
        QTest::addColumn<int>("mask");
        // Even umask 000, which would let group and others in, must give a file only its owner can
        // read and write.
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 077") << 077;
    }
    void newLogIsItsOwnersAlone() {
        QFETCH(int, mask);
        // For a file the current user owns, Qt reports the owner bits also as the User bits, so
        // both pairs are expected.
        const QFile::Permissions ownerOnly =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        // The old mask is put back right after the run, before any check can end the test early.
        const mode_t before = ::umask(mode_t(mask));
        const auto made = storetest::RunMkdb({path_}, kSecretPassword);
        ::umask(before);
        QCOMPARE(made.exitCode, 0);
        QCOMPARE(QFile::permissions(path_), ownerOnly);
        // The files the database keeps beside the log while it is open take its permissions.
        auto connection = Connection();
        // The insert opens the database in WAL mode, so the -wal and -shm files exist when they
        // are checked.
        Exec(connection.get(), "insert into Drenavo (ID) values(1)");
        QCOMPARE(QFile::permissions(path_ + "-wal"), ownerOnly);
        QCOMPARE(QFile::permissions(path_ + "-shm"), ownerOnly);
    }
};

// QTEST_MAIN creates the application and runs the test slots. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestDatabaseLayer)
#include "test_database_layer.moc"
