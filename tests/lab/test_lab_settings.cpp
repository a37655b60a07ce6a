// The lab's station and central store settings, and their options of a run: read from the
// settings file and the environment, checked, and never taking a password from a command line.

#include "Conninfo.h"
#include "LabSettings.h"

#include <QTemporaryDir>
#include <QtTest>

class LabSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        for (const char* env :
             {"DRENAVO_STATION", "DRENAVO_CENTRAL", "DRENAVO_BROKER", "DRENAVO_BROKER_USER",
              "DRENAVO_BROKER_PASSWORD", "DRENAVO_BROKER_CAFILE", "DRENAVO_LAB_PREFIX",
              "DRENAVO_LAB_DISCOVERY", "DRENAVO_REMOTE_STOP", "DRENAVO_CENTRAL_KEY_FILE"})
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
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

QTEST_GUILESS_MAIN(LabSettingsTest)
#include "test_lab_settings.moc"
