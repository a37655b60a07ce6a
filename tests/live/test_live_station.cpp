// A station end to end: drenavo-cli running the simulated load with the lab's broker set, seen
// from the broker. A remote "off" stops the run (input off, then the panel), nothing switches a
// load on, a broker away never stops a run, and a station that dies goes offline.
#include "BrokerObserver.h"
#include "CliProcess.h"
#include "SimProcess.h"
#include "ThrowawayBroker.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

int Events(const QList<SeenMessage>& all, const QString& topic, const QString& kind) {
    int n = 0;
    for (const SeenMessage& m : all)
        if (m.topic == topic && Json(m.payload).value("event").toString() == kind) ++n;
    return n;
}

// A state on `topic` in this state, seen by `watch`.
bool SawState(BrokerObserver& watch, const QString& topic, const QString& state, int timeoutMs) {
    return watch.WaitFor(
        [&](const QList<SeenMessage>& all) {
            for (const SeenMessage& m : all)
                if (m.topic == topic && Json(m.payload).value("state").toString() == state)
                    return true;
            return false;
        },
        timeoutMs);
}

} // namespace

class TestLiveStation : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    QByteArray simErr;

    bool StartLoad() {
        sim = std::make_unique<SimProcess>();
        simErr.clear();
        return sim->start({"--verbose", "--current-ma", "1000", "--time-scale", "60"});
    }
    QList<int> Modes() {
        simErr += sim->process().readAllStandardError();
        return ModesSeen(simErr);
    }
    // drenavo-cli run on the simulated load, publishing as `station`.
    void StartRun(QProcess& cli, const ThrowawayBroker& broker, const QString& station,
                  const QStringList& extra = {}) {
        cli.start(CliProgram(),
                  QStringList{"run", "--port", sim->device(), "--no-log", "--interval", "100",
                              "--broker", broker.Url(), "--prefix", "lab", "--station", station,
                              "--keepalive", "5"} +
                      extra);
    }

private slots:
    void cleanup() {
        if (sim) sim->terminate();
    }

    void remoteOffStopsTheRunAndNothingSwitchesItOn() {
        ThrowawayBroker broker;
        QVERIFY2(broker.Start(), qPrintable(broker.Error()));
        BrokerObserver watch;
        QVERIFY(watch.Start(broker.Port(), QStringLiteral("lab/#")));
        QVERIFY(StartLoad());
        QProcess cli;
        StartRun(cli, broker, QStringLiteral("st-remote"), {"--remote-stop"});
        QVERIFY(SawState(watch, "lab/st-remote/state", "running", 10000));
        QVERIFY(watch.WaitFor(
            [](auto& all) {
                for (const SeenMessage& m : all)
                    if (m.topic == u"lab/st-remote/reading") return true;
                return false;
            },
            5000));
        QTRY_COMPARE_WITH_TIMEOUT(Modes(), (QList<int>{3}), 5000);

        // Everything that is not a stop, a switch-on spelled every way among it, is ignored.
        const QList<QByteArray> others{
            "on", "ON", "1", "3", R"({"mode":3})", "load on", "set current 5", "off please"};
        for (const QByteArray& p : others)
            QVERIFY(PublishWithClient(broker.Port(), "lab/st-remote/command", p));
        QVERIFY(watch.WaitFor(
            [&](auto& all) {
                return Events(all, "lab/st-remote/event", "command ignored") == others.size();
            },
            10000));
        QCOMPARE(cli.state(), QProcess::Running);
        QCOMPARE(Modes(), (QList<int>{3}));

        QVERIFY(PublishWithClient(broker.Port(), "lab/st-remote/command", "off"));
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray summary = cli.readAllStandardOutput();
        QVERIFY(summary.contains("end:            remote stop"));
        // Input off, then the load handed back to its panel: nothing else went out after "on".
        QTRY_COMPARE_WITH_TIMEOUT(Modes(), (QList<int>{3, 2, 0}), 5000);
        QVERIFY(SawState(watch, "lab/st-remote/state", "done", 5000));
        const QJsonObject done = Json(watch.On("lab/st-remote/state").last().payload);
        QCOMPARE(done.value("reason").toString(), QStringLiteral("remote stop"));
        // The broker's end and the command line's are the run's one end: the same charge.
        const qsizetype at = summary.indexOf("capacity:");
        QVERIFY(at >= 0);
        const double ah =
            summary.mid(at + 9, summary.indexOf(" Ah", at) - at - 9).trimmed().toDouble();
        QVERIFY(ah > 0);
        QCOMPARE(QString::number(done.value("Ah").toDouble(), 'f', 6), QString::number(ah, 'f', 6));
        QCOMPARE(Events(watch.Messages(), "lab/st-remote/event", "remote stop"), 1);
        QVERIFY(watch.WaitForMessage("lab/st-remote/status", "offline", 5000) >= 0);
    }

    void brokerAwayNeverStopsTheRun() {
        ThrowawayBroker broker; // started only in the middle of the run
        QVERIFY(StartLoad());
        QProcess cli;
        StartRun(cli, broker, QStringLiteral("st-away"), {"--duration", "6s"});
        QVERIFY(cli.waitForStarted(5000));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("unreachable"), 5000);
        QVERIFY2(broker.Start(), qPrintable(broker.Error()));
        QVERIFY(cli.waitForFinished(15000));
        err += cli.readAllStandardError();
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(out.contains("end:            duration reached"), out.constData());
        // Said once while away, once when back, and never the password or anything else.
        QCOMPARE(err.count("unreachable"), 1);
        QCOMPARE(err.count("reachable again"), 1);
        // The readings went on all the while: about ten a second for six seconds.
        const qsizetype at = out.indexOf("readings:");
        QVERIFY(at >= 0);
        const int readings = out.mid(at + 9, 20).trimmed().split('\n').first().toInt();
        QVERIFY2(readings >= 45, qPrintable(QString::number(readings)));
    }

    void deadStationGoesOfflineWithinOneAndAHalfKeepalives() {
        ThrowawayBroker broker;
        QVERIFY2(broker.Start(), qPrintable(broker.Error()));
        BrokerObserver watch;
        QVERIFY(watch.Start(broker.Port(), QStringLiteral("lab/+/status")));
        QVERIFY(StartLoad());
        SimProcess secondLoad;
        QVERIFY(secondLoad.start({"--current-ma", "1000"}));
        QProcess killed, frozen;
        StartRun(killed, broker, QStringLiteral("killed"));
        frozen.start(CliProgram(),
                     {"run", "--port", secondLoad.device(), "--no-log", "--broker", broker.Url(),
                      "--prefix", "lab", "--station", "frozen", "--keepalive", "5"});
        QVERIFY(watch.WaitForMessage("lab/killed/status", "online", 10000) >= 0);
        QVERIFY(watch.WaitForMessage("lab/frozen/status", "online", 10000) >= 0);

        // kill -9: the kernel closes the socket, the broker sends the will at once. SIGSTOP: the
        // program stops answering with its connection open, as behind a pulled cable, and only
        // the keep-alive can tell.
        const qint64 limitMs = 5 * 1500;
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(killed.processId()), SIGKILL);
        ::kill(pid_t(frozen.processId()), SIGSTOP);
        QVERIFY(watch.WaitForMessage("lab/killed/status", "offline", int(limitMs)) >= 0);
        const qint64 killedMs = since.elapsed();
        // mosquitto 2.0 looks at keep-alives only every 5 to 6 s: on top of 1.5 keep-alives
        // since the station was last heard, its check can come up to 6 s late.
        QVERIFY(watch.WaitForMessage("lab/frozen/status", "offline", int(limitMs + 7000)) >= 0);
        qInfo("offline seen %lld ms after kill -9, %lld ms after SIGSTOP (keep-alive 5 s)",
              killedMs, since.elapsed());
        QVERIFY2(killedMs <= limitMs, qPrintable(QString::number(killedMs)));
        ::kill(pid_t(frozen.processId()), SIGCONT);
        frozen.terminate();
        QVERIFY(frozen.waitForFinished(10000));
        killed.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestLiveStation)
#include "test_live_station.moc"
