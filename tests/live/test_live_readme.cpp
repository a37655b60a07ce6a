// The README's broker for the lab, followed as written: the certificate authority and the
// broker's certificate made by its openssl commands, its lab.conf, its lab.acl and its accounts,
// on a mosquitto of the test's own; then a station set up by its [lab] block, its supervisor's
// stop, its dashboard's view and Home Assistant's account. Only places change: broker.lab is
// localhost, port 8883 a free port, the files under /etc a temporary folder.

#include "BrokerObserver.h"
#include "ThrowawayBroker.h"
#include "followers/LabSetup.h"
#include "live/BrokerSettings.h"
#include "live/Publisher.h"
#include "platform/Clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace live;

namespace {

// The README's fenced code blocks, in order.
QStringList CodeBlocks() {
    QFile f(QStringLiteral(README_PATH));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList blocks;
    QString current;
    bool inside = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("```"))) {
            if (inside) blocks << current;
            inside = !inside;
            current.clear();
            continue;
        }
        if (inside) current += line + u'\n';
    }
    return blocks;
}

// The first block whose text starts with `start`, or whose line holds `holding`.
QString Block(const QStringList& blocks, const QString& start) {
    for (const QString& b : blocks)
        if (b.startsWith(start)) return b;
    return {};
}
QString Line(const QStringList& blocks, const QString& holding) {
    for (const QString& b : blocks)
        for (const QString& line : b.split(u'\n'))
            if (line.contains(holding)) return line;
    return {};
}

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run Shell(const QString& dir, const QString& command, const QProcessEnvironment& env) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    Run r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class TestLiveReadme : public QObject {
    Q_OBJECT

private slots:
    void brokerAsTheReadmeSetsItUp() {
        const QStringList blocks = CodeBlocks();
        QVERIFY2(!blocks.isEmpty(), README_PATH);
        ThrowawayBroker broker;
        const QString dir = broker.Dir();
        const QString port = QString::number(broker.Port());
        // The README's places, here.
        auto local = [&](QString text) {
            text.replace(QStringLiteral("broker.lab"), QStringLiteral("localhost"));
            text.replace(QStringLiteral("listener 8883"),
                         QStringLiteral("listener %1 localhost").arg(port));
            text.replace(QStringLiteral("8883"), port);
            text.replace(QStringLiteral("/etc/mosquitto/certs/"), dir + u'/');
            text.replace(QStringLiteral("/etc/mosquitto/"), dir + u'/');
            text.replace(QStringLiteral("/etc/drenavo/"), dir + u'/');
            return text;
        };

        // The authority and the broker's certificate, by the README's three commands.
        QTemporaryDir keys;
        const QString openssl = Block(blocks, QStringLiteral("openssl req -x509"));
        QCOMPARE(openssl.count(QStringLiteral("openssl ")), 3);
        const Run made =
            Shell(keys.path(), local(openssl), QProcessEnvironment::systemEnvironment());
        QVERIFY2(made.code == 0, made.err.constData());
        for (const char* name : {"broker.crt", "broker.key", "lab-ca.pem"}) {
            QFile f(keys.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            broker.WriteFile(QLatin1String(name), f.readAll());
        }
        QFile::setPermissions(dir + QStringLiteral("/lab-ca.pem"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

        // lab.conf, lab.acl and the accounts.
        const QString conf = Block(blocks, QStringLiteral("listener 8883\n"));
        const QString acl = Block(blocks, QStringLiteral("pattern write drenavo/%u/status\n"));
        QVERIFY(!conf.isEmpty() && !acl.isEmpty());
        QVERIFY(acl.contains(QLatin1String("user homeassistant")));
        broker.WriteFile(QStringLiteral("lab.acl"), acl.toUtf8());
        QVERIFY(broker.WritePasswords(QStringLiteral("lab.passwd"), {{"supervisor", "sup-pw"},
                                                                     {"dashboard", "dash-pw"},
                                                                     {"homeassistant", "ha-pw"},
                                                                     {"bench-07", "st7-pw"},
                                                                     {"bench-08", "st8-pw"}}));
        broker.UseOwnConfig(local(conf).toUtf8());
        QVERIFY2(broker.Start(), qPrintable(broker.Error() + broker.Log()));
        const QString ca = dir + QStringLiteral("/lab-ca.pem");
        const QStringList tls{"-h", "localhost", "--cafile", ca};

        BrokerObserver supervisor;
        QVERIFY(supervisor.Start(broker.Port(), QStringLiteral("drenavo/#"),
                                 tls + QStringList{"-u", "supervisor", "-P", "sup-pw"},
                                 QStringLiteral("drenavo/observer/probe")));
        BrokerObserver homeAssistant;
        QVERIFY(homeAssistant.Start(broker.Port(), QStringLiteral("homeassistant/#"),
                                    tls + QStringList{"-u", "homeassistant", "-P", "ha-pw"},
                                    QStringLiteral("homeassistant/status")));

        // A station by the README's [lab] block (its password set, discovery and remote stop
        // turned on), read as the programs read it.
        QString settings = local(Block(blocks, QStringLiteral("[lab]\nstation=bench-07")));
        QVERIFY(settings.contains(QLatin1String("broker=mqtts://")));
        settings.replace(QStringLiteral("broker_password=..."),
                         QStringLiteral("broker_password=st7-pw"));
        settings.replace(QStringLiteral("discovery=false"), QStringLiteral("discovery=true"));
        settings.replace(QStringLiteral("remote_stop=false"), QStringLiteral("remote_stop=true"));
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("Drenavo.conf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(settings.toUtf8());
        f.close();
        qputenv("DRENAVO_SETTINGS", QFile::encodeName(file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const QString warned = followers::ReadLabSetup().warnings.join(u'\n');
        QVERIFY2(warned.contains(QLatin1String("chmod 600")), qPrintable(warned));
        QVERIFY(!warned.contains(QLatin1String("st7-pw")));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        const followers::LabSetup setup = followers::ReadLabSetup();
        QVERIFY2(!setup.brokerProblem && setup.warnings.isEmpty(),
                 qPrintable(setup.brokerProblem.value_or(platform::Problem{}).Text() +
                            setup.warnings.join(u' ')));
        const BrokerSettings& station = setup.broker;
        QVERIFY(station.tls && station.discovery && station.remoteStop);
        Publisher p(station, QStringLiteral("1.1.0"));
        int stops = 0;
        p.SetStopHandler([&] { ++stops; });
        QVERIFY(p.Start().ok());
        QVERIFY(supervisor.WaitForMessage("drenavo/bench-07/status", "online", 10000) >= 0);
        p.RunStarted(QStringLiteral("run-7"), platform::Now());
        // Home Assistant sees the station's device and its button.
        QVERIFY(homeAssistant.WaitFor(
            [](const QList<SeenMessage>& all) {
                for (const SeenMessage& m : all)
                    if (m.topic == "homeassistant/button/drenavo_bench-07/load_off/config")
                        return true;
                return false;
            },
            5000));

        // What nobody may do: a station writing another's topics, the dashboard a command.
        QVERIFY(PublishWithClient(broker.Port(), "drenavo/bench-08/state", "{\"state\":\"forged\"}",
                                  tls + QStringList{"-u", "bench-07", "-P", "st7-pw"}));
        QVERIFY(PublishWithClient(broker.Port(), "drenavo/bench-07/command", "off",
                                  tls + QStringList{"-u", "dashboard", "-P", "dash-pw"}));
        QVERIFY(!PublishWithClient(broker.Port(), "drenavo/bench-07/command", "off", tls));
        // Acknowledged by the broker before this marker was sent: had they passed, they would
        // have come first.
        QVERIFY(PublishWithClient(broker.Port(), "drenavo/observer/marker", "after",
                                  tls + QStringList{"-u", "supervisor", "-P", "sup-pw"}));
        QVERIFY(supervisor.WaitForMessage("drenavo/observer/marker", "after", 5000) >= 0);
        QVERIFY(supervisor.On("drenavo/bench-08/state").isEmpty());
        QCOMPARE(stops, 0);

        // Home Assistant's button: "off" on the station's command topic.
        QVERIFY(PublishWithClient(broker.Port(), "drenavo/bench-07/command", "off",
                                  tls + QStringList{"-u", "homeassistant", "-P", "ha-pw"}));
        QTRY_COMPARE_WITH_TIMEOUT(stops, 1, 5000);

        // The supervisor's stop as the README writes it, the password in mosquitto_pub's file.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        QFile pubConfig(home.filePath(QStringLiteral(".config/mosquitto_pub")));
        QVERIFY(pubConfig.open(QIODevice::WriteOnly));
        pubConfig.write("-P sup-pw\n");
        pubConfig.close();
        const QString stop =
            local(Line(blocks, QStringLiteral("-u supervisor -t drenavo/bench-07/command")));
        QVERIFY(stop.startsWith(QLatin1String("mosquitto_pub ")));
        const Run stopped = Shell(home.path(), stop, env);
        QVERIFY2(stopped.code == 0, stopped.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(stops, 2, 5000);

        // The dashboard's view as the README writes it.
        QString view =
            local(Line(blocks, QStringLiteral("drenavo-cli lab --once --broker mqtts://")));
        QVERIFY(view.contains(QLatin1String("--broker-user dashboard")));
        view.replace(QStringLiteral("drenavo-cli "), QStringLiteral(DRENAVO_CLI_PROGRAM " "));
        env.insert(QStringLiteral("DRENAVO_BROKER_PASSWORD"), QStringLiteral("dash-pw"));
        env.insert(QStringLiteral("DRENAVO_SETTINGS"), home.filePath(QStringLiteral("none.conf")));
        const Run shown = Shell(home.path(), view, env);
        QVERIFY2(shown.code == 0, shown.err.constData());
        QVERIFY2(shown.out.contains("bench-07") && shown.out.toLower().contains("running"),
                 shown.out.constData());

        p.Stop();
        qunsetenv("DRENAVO_SETTINGS");
    }

    // A station name the discovery rule cannot match is refused with the reason, never
    // published where the broker drops it.
    void discoveryNeedsANameWithoutDots() {
        BrokerSettings s;
        s.host = QStringLiteral("localhost");
        s.station = QStringLiteral("bench.07");
        QVERIFY(CheckTopicNames(s).ok());
        s.discovery = true;
        const platform::Status names = CheckTopicNames(s);
        QVERIFY2(!names && names.problem().why.contains(QLatin1String("'.'")),
                 qPrintable(names.ok() ? QString() : names.problem().Text()));
        Publisher p(s, QStringLiteral("1.1.0"));
        QVERIFY(!p.Start().ok());
    }
};

QTEST_GUILESS_MAIN(TestLiveReadme)
#include "test_live_readme.moc"
