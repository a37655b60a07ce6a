// The lab's station and central store settings, and their options of a run: read from the
// settings file and the environment, checked, and never taking a password from a command line.

#include "central/Conninfo.h"
#include "central/Delivery.h"
#include "followers/LabSetup.h"
#include "lab/LabSettings.h"

#include <QTemporaryDir>
#include <QtTest>

class LabSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        for (const char* env :
             {"DRENAVO_STATION", "DRENAVO_CENTRAL", "DRENAVO_BROKER", "DRENAVO_BROKER_USER",
              "DRENAVO_BROKER_PASSWORD", "DRENAVO_BROKER_CAFILE", "DRENAVO_LAB_PREFIX",
              "DRENAVO_LAB_DISCOVERY", "DRENAVO_REMOTE_STOP", "DRENAVO_CENTRAL_KEY_FILE",
              "DRENAVO_CENTRAL_REQUIRE_SYNC"})
            qunsetenv(env);
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Drenavo.conf"));
        QFile::remove(path_);
        qputenv("DRENAVO_SETTINGS", path_.toLocal8Bit());
    }

    void fileAndEnvironment() {
        {
            QSettings file(path_, QSettings::IniFormat);
            file.setValue(QStringLiteral("lab/station"), QStringLiteral("bench-3"));
            // Several hosts: QSettings would read the commas as a list.
            file.setValue(
                QStringLiteral("lab/central"),
                QStringLiteral("postgresql://db1,db2/lab?target_session_attrs=read-write"));
        }
        lab::ReadResult r = lab::ReadSettings();
        QVERIFY2(r.settings, qPrintable(r.error));
        QCOMPARE(r.settings->station, QStringLiteral("bench-3"));
        QCOMPARE(r.settings->central,
                 QStringLiteral("postgresql://db1,db2/lab?target_session_attrs=read-write"));
        qputenv("DRENAVO_STATION", "bench-4");
        qputenv("DRENAVO_CENTRAL", "service=lab");
        r = lab::ReadSettings();
        QVERIFY2(r.settings, qPrintable(r.error));
        QCOMPARE(r.settings->station, QStringLiteral("bench-4"));
        QCOMPARE(r.settings->central, QStringLiteral("service=lab"));
    }

    // The station has one name, the central store's and the broker's, wherever it is set: the
    // settings file, the environment over it, a run's --station over both; a central store
    // that cannot be used leaves the broker its name.
    void oneStationNameForStoreAndBroker_data() {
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
        QTest::newRow("option") << "st-file"
                                << "st-env" << QStringList{"--station", "st-opt"} << "service=lab"
                                << "st-opt";
        QTest::newRow("option, no store") << "st-file"
                                          << "" << QStringList{"--station=st-opt"} << ""
                                          << "st-opt";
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
            settings.setValue(QStringLiteral("lab/central"), central);
            settings.setValue(QStringLiteral("lab/broker"), QStringLiteral("mqtt://127.0.0.1"));
        }
        if (!env.isEmpty()) qputenv("DRENAVO_STATION", env.toUtf8());
        followers::LabSetup setup = followers::ReadLabSetup();
        QVERIFY2(setup.central, qPrintable(setup.centralError));
        const QString wrong = followers::ApplyRunOptions(setup, options, {});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(setup.central->station, name);
        QCOMPARE(setup.broker.station, name);
        QVERIFY(setup.broker.enabled());
    }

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
        QVERIFY(setup.centralError.contains(QLatin1String("central_require_sync")));
        QCOMPARE(setup.broker.station, QStringLiteral("st-7"));
        QVERIFY2(setup.brokerError.isEmpty(), qPrintable(setup.brokerError));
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
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        lab::ReadResult r = lab::ReadSettings();
        QVERIFY2(r.settings, qPrintable(r.error));
        QVERIFY2(r.warning.contains(QLatin1String("chmod 600")), qPrintable(r.warning));
        QVERIFY(!r.warning.contains(QLatin1String("Hunter2x")));
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(lab::ReadSettings().warning.isEmpty());
        QString error;
        QCOMPARE(lab::ReadDefaultLabels(&error), (run::Labels{{"cell", "B7-12"}, {"cycle", "7"}}));
        QVERIFY(error.isEmpty());

        const QString keyFile = dir_.filePath(QStringLiteral("station.key"));
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ\n");
        key.close();
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        qputenv("DRENAVO_CENTRAL_KEY_FILE", QFile::encodeName(keyFile));
        r = lab::ReadSettings();
        QVERIFY(!r.settings);
        QVERIFY2(r.error.contains(QLatin1String("chmod 600")), qPrintable(r.error));
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        r = lab::ReadSettings();
        QVERIFY2(r.settings, qPrintable(r.error));
        QCOMPARE(r.settings->centralKey,
                 QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ"));
        QVERIFY(!r.error.contains(r.settings->centralKey));
    }

    void defaultsToTheHostName() {
        const lab::ReadResult r = lab::ReadSettings();
        QVERIFY2(r.settings, qPrintable(r.error));
        QCOMPARE(r.settings->station, lab::DefaultStationName());
        QVERIFY(!r.settings->station.isEmpty());
        QVERIFY(!r.settings->HasCentral());
    }

    void badSettingsAreNamed_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("station with a slash") << "station"
                                              << "a/b"
                                              << "station 'a/b'";
        QTest::newRow("station with a wildcard") << "station"
                                                 << "a+"
                                                 << "station 'a+'";
        QTest::newRow("station too long") << "station" << QString(65, u'x') << "station 'xxx";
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
        const lab::ReadResult r = lab::ReadSettings();
        QVERIFY(!r.settings);
        QVERIFY2(r.error.contains(named), qPrintable(r.error));
    }

    void runOptions() {
        lab::Settings s;
        s.central = QStringLiteral("service=lab");
        const QStringList args = {
            "--station", "st-9",    "--other", "--no-central", "--central=host=db dbname=lab",
            "--broker",  "mqtt://b"};
        QStringList notMine;
        for (qsizetype i = 0; i < args.size(); ++i) {
            QString error;
            const qsizetype before = i;
            const lab::Option o = lab::TakeRunOption(args, &i, &s, &error);
            QVERIFY2(o != lab::Option::Bad, qPrintable(error));
            if (o == lab::Option::NotMine) {
                QCOMPARE(i, before);
                notMine << args[i];
            }
        }
        QCOMPARE(notMine, (QStringList{"--other", "--broker", "mqtt://b"}));
        QCOMPARE(s.station, QStringLiteral("st-9"));
        QCOMPARE(s.central, QStringLiteral("host=db dbname=lab"));
        lab::Settings off = s;
        qsizetype i = 0;
        QString error;
        QCOMPARE(lab::TakeRunOption({"--no-central"}, &i, &off, &error), lab::Option::Taken);
        QVERIFY(!off.HasCentral());
    }

    // A password on a command line is seen by every user of the machine (ps): refused, and
    // the refusal does not repeat it.
    void passwordsAreRefusedOnTheCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("conninfo") << QStringList{"--central", "host=db password=Hunter2x"};
        QTest::newRow("uri") << QStringList{"--central=postgresql://st:Hunter2x@db/lab"};
        QTest::newRow("missing value") << QStringList{"--central"};
        QTest::newRow("bad station") << QStringList{"--station", "a/b"};
    }
    void passwordsAreRefusedOnTheCommandLine() {
        QFETCH(QStringList, args);
        lab::Settings s;
        qsizetype i = 0;
        QString error;
        QCOMPARE(lab::TakeRunOption(args, &i, &s, &error), lab::Option::Bad);
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(QLatin1String("Hunter2x")), qPrintable(error));
        QVERIFY(s.central.isEmpty());
    }

    void conninfoTexts() {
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
        QCOMPARE(where, QStringLiteral("lab on db.lab:6432 as st"));
        QCOMPARE(central::DescribeConninfo(
                     QStringLiteral("host=db1.lab,db2.lab port=5432,5433 dbname=lab")),
                 QStringLiteral("lab on db1.lab:5432, db2.lab:5433"));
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
        QTest::newRow("a port each") << QByteArray("a,b,c") << QByteArray() << QByteArray("1,2,3")
                                     << 1 << QByteArray("b,c,a") << QByteArray("2,3,1");
        QTest::newRow("one port") << QByteArray("a,b") << QByteArray() << QByteArray("6432") << 1
                                  << QByteArray("b,a") << QByteArray("6432");
        QTest::newRow("round again") << QByteArray("a,b") << QByteArray() << QByteArray() << 3
                                     << QByteArray("b,a") << QByteArray();
        QTest::newRow("one server") << QByteArray("a") << QByteArray() << QByteArray("5432") << 1
                                    << QByteArray("a") << QByteArray("5432");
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
        const QByteArray firstHost =
            turned.hosts.isEmpty() ? turned.hostaddrs.value(0) : turned.hosts.value(0);
        const int at = central::ServerIndex(servers, firstHost, turned.ports.value(0));
        QCOMPARE(at, first % n);
        // The turned order reaches libpq after the setting, so it wins over it.
        const central::ConnectParams p = central::ParamsFor(
            QStringLiteral("host=%1").arg(QString::fromLatin1(host)), QStringLiteral("t"), &turned);
        const qsizetype dbname = p.keywords.indexOf("dbname");
        QVERIFY(dbname >= 0);
        if (!hostAfter.isEmpty()) QVERIFY(p.keywords.lastIndexOf("host") > dbname);
    }

    // Whether a commit under the server's settings waits for a synchronous standby.
    void synchronousReplication_data() {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("problem"); // empty: it waits
        QTest::newRow("on") << "on"
                            << "b" << QString();
        QTest::newRow("quorum") << "remote_apply"
                                << "ANY 1 (b, c)" << QString();
        QTest::newRow("remote write") << "remote_write"
                                      << "*" << QString();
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
        QCOMPARE(central::SyncProblem(commit, names), problem);
    }

    void requireSyncSetting() {
        QVERIFY(!lab::ReadSettings().settings->requireSync);
        {
            QSettings file(path_, QSettings::IniFormat);
            file.setValue(QStringLiteral("lab/central_require_sync"), QStringLiteral("true"));
        }
        QVERIFY(lab::ReadSettings().settings->requireSync);
        qputenv("DRENAVO_CENTRAL_REQUIRE_SYNC", "no");
        QVERIFY(!lab::ReadSettings().settings->requireSync);
        qputenv("DRENAVO_CENTRAL_REQUIRE_SYNC", "sometimes");
        const lab::ReadResult bad = lab::ReadSettings();
        QVERIFY(!bad.settings);
        QVERIFY2(bad.error.contains(QLatin1String("central_require_sync 'sometimes'")),
                 qPrintable(bad.error));
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

QTEST_GUILESS_MAIN(LabSettingsTest)
#include "test_lab_settings.moc"
