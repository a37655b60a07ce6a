// The lab's station and central store settings, and their options of a run: read from the
// settings file and the environment, checked, and never taking a password from a command line.

#include "central/Conninfo.h"
#include "central/Delivery.h"
#include "followers/LabSetup.h"
#include "lab/LabSettings.h"
#include "platform/Problem.h"

#include <QTemporaryDir>
#include <QtTest>

// Every test slot runs after init(), so each starts with no lab environment variables set and no
// settings file at path_. The test then writes the file through QSettings or QFile and reads it
// back through followers::ReadLabSetup, the same single reading the program makes.
class LabSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // qputenv changes the process environment and keeps it from one slot to the next.
        // Unsetting every variable the reader looks at stops one test's values from steering a
        // later one. A variable the reader learns to read must be added here as well, or the tests
        // would depend on their order.
        for (const char* env :
             {"DRENAVO_STATION", "DRENAVO_CENTRAL", "DRENAVO_BROKER", "DRENAVO_BROKER_USER",
              "DRENAVO_BROKER_PASSWORD", "DRENAVO_BROKER_CAFILE", "DRENAVO_LAB_PREFIX",
              "DRENAVO_LAB_DISCOVERY", "DRENAVO_REMOTE_STOP", "DRENAVO_CENTRAL_KEY_FILE",
              "DRENAVO_CENTRAL_REQUIRE_SYNC"})
            qunsetenv(env);
        // The temporary directory lives as long as the test object, so the same directory serves
        // every slot.
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Drenavo.conf"));
        // A file written by an earlier slot would still be in dir_. Removing it gives each test an
        // empty start.
        QFile::remove(path_);
        // The reader finds the settings file through this variable, so the tests never read the
        // user's real settings.
        qputenv("DRENAVO_SETTINGS", path_.toLocal8Bit());
    }

    void fileAndEnvironment() {
        {
            // QSettings writes to disk when it is destroyed at the end of this block. The braces
            // make sure the values are on disk before Read() runs.
            QSettings file(path_, QSettings::IniFormat);
            file.setValue(QStringLiteral("lab/station"), QStringLiteral("bench-3"));
            // Several hosts: QSettings would read the commas as a list.
            file.setValue(
                QStringLiteral("lab/central"),
                QStringLiteral("postgresql://db1,db2/lab?target_session_attrs=read-write"));
        }
        // With no environment set, both values come back exactly as the file holds them, including
        // the central setting with commas as one string.
        platform::Result<lab::Settings> r = Read();
        QVERIFY2(r, qPrintable(Why(r)));
        QCOMPARE(r->station, QStringLiteral("bench-3"));
        QCOMPARE(r->central,
                 QStringLiteral("postgresql://db1,db2/lab?target_session_attrs=read-write"));
        // The same file is read again with the environment set. The environment values replace the
        // file's values, showing that the environment wins.
        qputenv("DRENAVO_STATION", "bench-4");
        qputenv("DRENAVO_CENTRAL", "service=lab");
        r = Read();
        QVERIFY2(r, qPrintable(Why(r)));
        QCOMPARE(r->station, QStringLiteral("bench-4"));
        QCOMPARE(r->central, QStringLiteral("service=lab"));
    }

    // The station has one name, the central store's and the broker's, wherever it is set: the
    // settings file, the environment over it, a run's --station over both; a central store
    // that cannot be used leaves the broker its name.
    void oneStationNameForStoreAndBroker_data() {
        // The file and env columns leave the key unwritten or the variable unset when they are
        // empty. name is the one station name that both the store and the broker must end up with.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("central");
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << "st-file"
                              << "" << QStringList() << "service=lab"
                              << "st-file";
        QTest::newRow("environment") << "st-file"
                                     << "st-env" << QStringList() << "service=lab"
                                     << "st-env";
        // The option beats both the environment and the file.
        QTest::newRow("option") << "st-file"
                                << "st-env" << QStringList{"--station", "st-opt"} << "service=lab"
                                << "st-opt";
        // This row uses the --station=value form and an empty central setting. It shows the option
        // still reaches the broker when no store is configured, and that an empty central is not
        // an error.
        QTest::newRow("option, no store") << "st-file"
                                          << "" << QStringList{"--station=st-opt"} << ""
                                          << "st-opt";
        // With no file value, no environment and no option, the name falls back to
        // lab::DefaultStationName().
        QTest::newRow("host name") << ""
                                   << "" << QStringList() << "" << lab::DefaultStationName();
    }
    void oneStationNameForStoreAndBroker() {
        QFETCH(QString, file);
        QFETCH(QString, env);
        QFETCH(QStringList, options);
        QFETCH(QString, central);
        QFETCH(QString, name);
        {
            QSettings settings(path_, QSettings::IniFormat);
            if (!file.isEmpty()) settings.setValue(QStringLiteral("lab/station"), file);
            // lab/central is written in every row, as an empty value in the no-store row.
            settings.setValue(QStringLiteral("lab/central"), central);
            // A broker address is set in every row so that setup.broker.enabled() holds and the
            // broker's station is really computed.
            settings.setValue(QStringLiteral("lab/broker"), QStringLiteral("mqtt://127.0.0.1"));
        }
        if (!env.isEmpty()) qputenv("DRENAVO_STATION", env.toUtf8());
        followers::LabSetup setup = followers::ReadLabSetup();
        QVERIFY2(setup.central, qPrintable(Why(setup.central)));
        // Run options are applied on top of what ReadLabSetup read, so this call must come after
        // the read. Comparing both station fields below shows the option updates the store and the
        // broker together.
        const platform::Status applied = followers::ApplyRunOptions(setup, options, {});
        QVERIFY2(applied, qPrintable(Why(applied)));
        QCOMPARE(setup.central->station, name);
        QCOMPARE(setup.broker.station, name);
        QVERIFY(setup.broker.enabled());
    }

    // The one reading of [lab] gives the store's keys and the broker's the same precedence: the
    // environment over the file over the default, a value the file holds as written (QSettings
    // reads an unquoted value with commas as a list).
    void oneReadingOfLab_data() {
        // key selects one [lab] key. read is the value expected back from wherever the reading
        // puts that key.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file"); // empty: not in the file
        QTest::addColumn<QString>("env");  // empty: not set
        QTest::addColumn<QString>("read");
        QTest::newRow("station, file") << "station"
                                       << "st-file"
                                       << ""
                                       << "st-file";
        QTest::newRow("station, environment") << "station"
                                              << "st-file"
                                              << "st-env"
                                              << "st-env";
        QTest::newRow("broker, environment") << "broker"
                                             << "mqtt://file-host"
                                             << "mqtt://env-host:1884"
                                             << "mqtt://env-host:1884";
        // The password is written unquoted, with commas in it. It must come back as one string,
        // not as a list joined or cut short.
        QTest::newRow("password with commas, file") << "broker_password"
                                                    << "pw,with,commas"
                                                    << ""
                                                    << "pw,with,commas";
        QTest::newRow("password, environment") << "broker_password"
                                               << "pw-file"
                                               << "pw-env"
                                               << "pw-env";
        // With neither the file nor the environment setting it, the prefix is the default.
        QTest::newRow("prefix, default") << "prefix"
                                         << ""
                                         << ""
                                         << "drenavo";
        QTest::newRow("prefix, environment") << "prefix"
                                             << "lab/file"
                                             << "lab/env"
                                             << "lab/env";
    }
    void oneReadingOfLab() {
        QFETCH(QString, key);
        QFETCH(QString, file);
        QFETCH(QString, env);
        QFETCH(QString, read);
        // envOf maps each tested key to the environment variable that overrides it. Every key in
        // the data rows has an entry.
        const QMap<QString, const char*> envOf = {{"station", "DRENAVO_STATION"},
                                                  {"broker", "DRENAVO_BROKER"},
                                                  {"broker_password", "DRENAVO_BROKER_PASSWORD"},
                                                  {"prefix", "DRENAVO_LAB_PREFIX"}};
        {
            QFile f(path_);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is written as raw text rather than through QSettings. This keeps a value
            // with commas unquoted, as a person would type it, which is the case QSettings would
            // otherwise read as a list.
            QByteArray text = "[lab]\n";
            // Rows that do not test the broker still get an address, so the broker is enabled and
            // brokerProblem stays empty.
            if (key != u"broker") text += "broker=mqtt://127.0.0.1\n";
            if (!file.isEmpty()) text += key.toUtf8() + '=' + file.toUtf8() + '\n';
            f.write(text);
        }
        if (!env.isEmpty()) qputenv(envOf.value(key), env.toUtf8());
        const followers::LabSetup setup = followers::ReadLabSetup();
        QVERIFY2(setup.central, qPrintable(Why(setup.central)));
        QVERIFY2(!setup.brokerProblem,
                 qPrintable(setup.brokerProblem.value_or(platform::Problem{}).Text()));
        const QMap<QString, QString> got = {{"station", setup.central->station},
                                            {"broker", setup.broker.address()},
                                            {"broker_password", setup.broker.password},
                                            {"prefix", setup.broker.prefix}};
        QCOMPARE(got.value(key), read);
        // Whatever key is tested, the broker and the store share one station name.
        QCOMPARE(setup.broker.station, setup.central->station);
    }

    // "maybe" is not an accepted value for central_require_sync. The store's reading therefore
    // fails and names that key, while the broker is still read with st-7 and reports no problem. A
    // failed store reading must not cost the broker its name.
    void brokerKeepsTheNameOfAStationWithoutAStore() {
        {
            QSettings settings(path_, QSettings::IniFormat);
            settings.setValue(QStringLiteral("lab/station"), QStringLiteral("st-7"));
            settings.setValue(QStringLiteral("lab/central"), QStringLiteral("service=lab"));
            settings.setValue(QStringLiteral("lab/central_require_sync"), QStringLiteral("maybe"));
            settings.setValue(QStringLiteral("lab/broker"), QStringLiteral("mqtt://127.0.0.1"));
        }
        const followers::LabSetup setup = followers::ReadLabSetup();
        QVERIFY(!setup.central);
        QVERIFY(setup.central.problem().what.contains(QLatin1String("central_require_sync")));
        QCOMPARE(setup.broker.station, QStringLiteral("st-7"));
        QVERIFY2(!setup.brokerProblem,
                 qPrintable(setup.brokerProblem.value_or(platform::Problem{}).Text()));
    }

    // Secrets in files: a settings file holding the store's password is warned of while others
    // can read it; a key file others can read is refused; the labels' defaults are checked.
    void secretsAndLabelsInFiles() {
        {
            QSettings file(path_, QSettings::IniFormat);
            file.setValue(QStringLiteral("lab/central"),
                          QStringLiteral("host=db dbname=lab password=Hunter2x"));
            file.setValue(QStringLiteral("lab/label_cell"), QStringLiteral("B7-12"));
            file.setValue(QStringLiteral("lab/label_cycle"), QStringLiteral("007"));
        }
        // ReadOther makes the file readable by other users while it holds a password in the
        // central setting. The warning must say chmod 600 and must not repeat the password.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        followers::LabSetup setup = followers::ReadLabSetup();
        QVERIFY2(setup.central, qPrintable(Why(setup.central)));
        const QString warning = setup.warnings.join(u'\n');
        QVERIFY2(warning.contains(QLatin1String("chmod 600")), qPrintable(warning));
        QVERIFY(!warning.contains(QLatin1String("Hunter2x")));
        // Once only the owner can read the file, the same settings give no warning at all.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        setup = followers::ReadLabSetup();
        QVERIFY(setup.warnings.isEmpty());
        // The labels come from the label_ keys with the prefix dropped, and cycle "007" is read as
        // "7". The label values are normalised as well as checked.
        QCOMPARE(setup.labels, (run::Labels{{"cell", "B7-12"}, {"cycle", "7"}}));
        QVERIFY(!setup.labelProblem);

        const QString keyFile = dir_.filePath(QStringLiteral("station.key"));
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::WriteOnly));
        // The key is written with a trailing newline, and the comparison below shows the newline
        // is stripped when the key is read.
        key.write("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ\n");
        key.close();
        // Read access for the group alone is enough to make the key file refused, not just read
        // access for everyone.
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        qputenv("DRENAVO_CENTRAL_KEY_FILE", QFile::encodeName(keyFile));
        platform::Result<lab::Settings> r = Read();
        QVERIFY(!r);
        QVERIFY2(Why(r).contains(QLatin1String("chmod 600")), qPrintable(Why(r)));
        // The refusal is marked as not worth retrying, because only a change of permissions clears
        // it.
        QVERIFY(!r.problem().retry);
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        r = Read();
        QVERIFY2(r, qPrintable(Why(r)));
        QCOMPARE(r->centralKey, QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ"));
    }

    // An empty start, with no file and no environment, still yields a usable station name and no
    // central store.
    void defaultsToTheHostName() {
        const platform::Result<lab::Settings> r = Read();
        QVERIFY2(r, qPrintable(Why(r)));
        QCOMPARE(r->station, lab::DefaultStationName());
        QVERIFY(!r->station.isEmpty());
        QVERIFY(!r->HasCentral());
    }

    void badSettingsAreNamed_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        // named is a part the problem line must contain, so a maintainer can see which setting and
        // which value were refused.
        QTest::newRow("station with a slash") << "station"
                                              << "a/b"
                                              << "station 'a/b'";
        QTest::newRow("station with a wildcard") << "station"
                                                 << "a+"
                                                 << "station 'a+'";
        // 65 characters is too long for a station name. Only the start of the quoted value is
        // checked, so the message may shorten a long value.
        QTest::newRow("station too long") << "station" << QString(65, u'x') << "station 'xxx";
        // "nonsense" has no '=', so the conninfo cannot be parsed. The problem is prefixed with
        // the key name "central:".
        QTest::newRow("conninfo") << "central"
                                  << "host=a nonsense"
                                  << "central:";
    }
    void badSettingsAreNamed() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, named);
        {
            QSettings file(path_, QSettings::IniFormat);
            file.setValue(QStringLiteral("lab/") + key, value);
        }
        const platform::Result<lab::Settings> r = Read();
        QVERIFY(!r);
        QVERIFY2(Why(r).contains(named), qPrintable(Why(r)));
        QVERIFY(!r.problem().retry);
        QVERIFY(!r.problem().todo.isEmpty());
    }

    // Neither the file nor the environment is read here: TakeRunOption works only on the Settings
    // it is given.
    void runOptions() {
        lab::Settings s;
        s.central = QStringLiteral("service=lab");
        const QStringList args = {
            "--station", "st-9",    "--other", "--no-central", "--central=host=db dbname=lab",
            "--broker",  "mqtt://b"};
        QStringList notMine;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const qsizetype before = i;
            const platform::Result<bool> taken = lab::TakeRunOption(args, &i, &s);
            QVERIFY2(taken, qPrintable(Why(taken)));
            if (!*taken) {
                QCOMPARE(i, before);
                notMine << args[i];
            }
        }
        QCOMPARE(notMine, (QStringList{"--other", "--broker", "mqtt://b"}));
        QCOMPARE(s.station, QStringLiteral("st-9"));
        // The later --central sets the store again after --no-central had cleared it, so options
        // take effect in the order they are given.
        QCOMPARE(s.central, QStringLiteral("host=db dbname=lab"));
        lab::Settings off = s;
        qsizetype i = 0;
        // --no-central on its own clears the store, even over a central already set.
        const platform::Result<bool> taken = lab::TakeRunOption({"--no-central"}, &i, &off);
        QVERIFY(taken && *taken);
        QVERIFY(!off.HasCentral());
    }

    // A password on a command line is seen by every user of the machine (ps): refused, and
    // the refusal does not repeat it.
    void passwordsAreRefusedOnTheCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        // Each row must be refused. The first two carry a password, in conninfo form and in URI
        // form; the last two show other bad options fail the same way.
        QTest::newRow("conninfo") << QStringList{"--central", "host=db password=Hunter2x"};
        QTest::newRow("uri") << QStringList{"--central=postgresql://st:Hunter2x@db/lab"};
        QTest::newRow("missing value") << QStringList{"--central"};
        QTest::newRow("bad station") << QStringList{"--station", "a/b"};
    }
    void passwordsAreRefusedOnTheCommandLine() {
        QFETCH(QStringList, args);
        lab::Settings s;
        qsizetype i = 0;
        const platform::Result<bool> taken = lab::TakeRunOption(args, &i, &s);
        // A refusal is a failed result, not a false: the option was recognised but cannot be used.
        QVERIFY(!taken);
        QVERIFY2(!Why(taken).contains(QLatin1String("Hunter2x")), qPrintable(Why(taken)));
        QVERIFY(taken.problem().todo.startsWith(QLatin1String("--")));
        // A refused option leaves the settings untouched.
        QVERIFY(s.central.isEmpty());
    }

    void conninfoTexts() {
        // Both the keyword form and the URI form are accepted.
        QVERIFY(central::ConninfoProblem(QStringLiteral("service=lab")).isEmpty());
        QVERIFY(central::ConninfoProblem(QStringLiteral("postgresql://db/lab")).isEmpty());
        QVERIFY(!central::ConninfoHasPassword(QStringLiteral("host=db user=st")));
        // A malformed URI is reported without the part that may be a password.
        const QString why =
            central::ConninfoProblem(QStringLiteral("postgresql://st:Hunter2%zz@db/lab"));
        QVERIFY(!why.isEmpty());
        QVERIFY2(!why.contains(QLatin1String("Hunter2")), qPrintable(why));
        const QString where = central::DescribeConninfo(
            QStringLiteral("host=db.lab port=6432 dbname=lab user=st password=Hunter2x"));
        // DescribeConninfo builds "dbname on host:port as user" and leaves the password out.
        QCOMPARE(where, QStringLiteral("lab on db.lab:6432 as st"));
        // Comma lists of hosts and ports are paired by position: the first host with the first
        // port, the second with the second.
        QCOMPARE(central::DescribeConninfo(
                     QStringLiteral("host=db1.lab,db2.lab port=5432,5433 dbname=lab")),
                 QStringLiteral("lab on db1.lab:5432, db2.lab:5433"));
        // Without a port, only the hosts are listed, and with no user there is no "as" part.
        QCOMPARE(central::DescribeConninfo(QStringLiteral("host=db1.lab,db2.lab dbname=lab")),
                 QStringLiteral("lab on db1.lab, db2.lab"));
    }

    // After a server failed, the next connection starts with the one listed after it: the
    // lists turn together where they name every server, and a single port stays for all.
    void serversTriedInTurn_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("hostaddr");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<int>("first");
        QTest::addColumn<QByteArray>("hostAfter");
        QTest::addColumn<QByteArray>("portAfter");
        // StartingAt rotates the host and port lists together so that index first comes first:
        // starting "a,b,c" and "1,2,3" at 1 gives "b,c,a" and "2,3,1".
        QTest::newRow("a port each") << QByteArray("a,b,c") << QByteArray() << QByteArray("1,2,3")
                                     << 1 << QByteArray("b,c,a") << QByteArray("2,3,1");
        // A single port is not rotated; it applies to every host.
        QTest::newRow("one port") << QByteArray("a,b") << QByteArray() << QByteArray("6432") << 1
                                  << QByteArray("b,a") << QByteArray("6432");
        // first wraps around the count: 3 with two servers is 3 % 2 = 1, so the order becomes b,a.
        QTest::newRow("round again") << QByteArray("a,b") << QByteArray() << QByteArray() << 3
                                     << QByteArray("b,a") << QByteArray();
        QTest::newRow("one server") << QByteArray("a") << QByteArray() << QByteArray("5432") << 1
                                    << QByteArray("a") << QByteArray("5432");
        // With only hostaddr set, the host and port lists stay empty after turning. The rotation,
        // if any, is in the address list, which the columns do not check.
        QTest::newRow("addresses") << QByteArray() << QByteArray("10.0.0.1,10.0.0.2")
                                   << QByteArray() << 1 << QByteArray() << QByteArray();
    }
    void serversTriedInTurn() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, hostaddr);
        QFETCH(QByteArray, port);
        QFETCH(int, first);
        QFETCH(QByteArray, hostAfter);
        QFETCH(QByteArray, portAfter);
        const central::ServerList servers = central::ParseServers(host, hostaddr, port);
        const central::ServerList turned = central::StartingAt(servers, first);
        QCOMPARE(turned.hosts.join(','), hostAfter);
        QCOMPARE(turned.ports.join(','), portAfter);
        QCOMPARE(turned.Count(), servers.Count());
        // The server now first is found where the setting lists it.
        const int n = servers.Count();
        // When there are no host names, the server is identified by its address instead.
        const QByteArray firstHost =
            turned.hosts.isEmpty() ? turned.hostaddrs.value(0) : turned.hosts.value(0);
        // ServerIndex finds the now-first server in the original order. In the "round again" row
        // that is index 1, which is 3 % 2.
        const int at = central::ServerIndex(servers, firstHost, turned.ports.value(0));
        QCOMPARE(at, first % n);
        // The turned order reaches libpq after the setting, so it wins over it.
        const central::ConnectParams p = central::ParamsFor(
            QStringLiteral("host=%1").arg(QString::fromLatin1(host)), QStringLiteral("t"), &turned);
        // ParamsFor returns parallel keyword and value lists. dbname comes from the setting, so it
        // marks where the setting's keywords are.
        const qsizetype dbname = p.keywords.indexOf("dbname");
        QVERIFY(dbname >= 0);
        // lastIndexOf is used because "host" can appear twice, once from the setting and once from
        // the turned list. Rows with no host names have no host keyword to check.
        if (!hostAfter.isEmpty()) QVERIFY(p.keywords.lastIndexOf("host") > dbname);
    }

    // Whether a commit under the server's settings waits for a synchronous standby.
    void synchronousReplication_data() {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("names");
        // SyncProblem returns an empty string when a commit waits for a standby. Otherwise it
        // names the setting that stops the wait.
        QTest::addColumn<QString>("problem"); // empty: it waits
        QTest::newRow("on") << "on"
                            << "b" << QString();
        QTest::newRow("quorum") << "remote_apply"
                                << "ANY 1 (b, c)" << QString();
        QTest::newRow("remote write") << "remote_write"
                                      << "*" << QString();
        // A blank list of standby names counts as empty.
        QTest::newRow("no standby named") << "on"
                                          << " "
                                          << "synchronous_standby_names is empty";
        QTest::newRow("local") << "local"
                               << "b"
                               << "synchronous_commit is local";
        QTest::newRow("off") << "off"
                             << "b"
                             << "synchronous_commit is off";
    }
    void synchronousReplication() {
        QFETCH(QString, commit);
        QFETCH(QString, names);
        QFETCH(QString, problem);
        // The problem text is compared exactly, so its wording is part of what is tested.
        QCOMPARE(central::SyncProblem(commit, names), problem);
    }

    void requireSyncSetting() {
        // With nothing set, the reading succeeds and does not require synchronous replication.
        QVERIFY(!Read()->requireSync);
        {
            QSettings file(path_, QSettings::IniFormat);
            file.setValue(QStringLiteral("lab/central_require_sync"), QStringLiteral("true"));
        }
        QVERIFY(Read()->requireSync);
        // The environment overrides the file's "true", and "no" is read as false.
        qputenv("DRENAVO_CENTRAL_REQUIRE_SYNC", "no");
        QVERIFY(!Read()->requireSync);
        // A value that is neither a true word nor a false word fails the whole store reading,
        // quoting the key and the value.
        qputenv("DRENAVO_CENTRAL_REQUIRE_SYNC", "sometimes");
        const platform::Result<lab::Settings> bad = Read();
        QVERIFY(!bad);
        QVERIFY2(Why(bad).contains(QLatin1String("central_require_sync 'sometimes'")),
                 qPrintable(Why(bad)));
    }

private:
    // The central store's part of the one reading of [lab].
    static platform::Result<lab::Settings> Read() { return followers::ReadLabSetup().central; }
    // The line the front ends say for a failed result; empty for a good one.
    template <class T> static QString Why(const platform::Result<T>& r) {
        // platform::Line turns a problem into one line of text. The tests search that line for
        // names and confirm it never contains a password.
        return r ? QString() : platform::Line(r.problem());
    }

    // dir_ is created with the test object and removed with it, along with every file the slots
    // wrote into it.
    QTemporaryDir dir_;
    QString path_;
};

// No window is created, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(LabSettingsTest)
#include "test_lab_settings.moc"
