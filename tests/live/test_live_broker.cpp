// The station's publisher, its remote stop and the lab's view against a real mosquitto of the
// test's own, watched through mosquitto_sub: what a dashboard sees, across a broker that is
// down at the start, killed mid-run, refusing, and stations that die.
#include "BrokerObserver.h"
#include "ThrowawayBroker.h"
#include "live/Client.h"
#include "live/Publisher.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>

using namespace live;

namespace {

BrokerSettings Settings(const ThrowawayBroker& broker, const QString& station,
                        const QString& prefix = QStringLiteral("lab")) {
    BrokerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.Port();
    s.station = station;
    s.prefix = prefix;
    s.keepaliveS = 5;
    return s;
}

QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// Feeds `count` readings 20 ms apart, as a fast poll would, serving events in between.
void Feed(Publisher& p, int count, int firstIndex = 0) {
    for (int i = 0; i < count; ++i) {
        run::Reading r;
        r.index = firstIndex + i;
        r.fields = {1000, std::int32_t(12000 - r.index), 120};
        r.ampHours = r.index / 1000.0;
        r.wattHours = r.index / 100.0;
        r.at = platform::Now();
        p.ReadingTaken(r);
        QTest::qWait(20);
    }
}

// The end of a run the protection stopped, as the session reports it.
run::EndInfo Tripped(double ah, double wh) {
    run::EndInfo e;
    e.reason = run::EndReason::Protection;
    e.wasPolling = true;
    e.at = platform::Now();
    e.protectCount = 5;
    e.minimumVolts = 11.5;
    e.ampHours = ah;
    e.wattHours = wh;
    return e;
}

bool HasEvent(const QList<SeenMessage>& all, const QString& topic, const QString& kind,
              int atLeast = 1) {
    int n = 0;
    for (const SeenMessage& m : all)
        if (m.topic == topic && Json(m.payload).value("event").toString() == kind) ++n;
    return n >= atLeast;
}

// The detail of the first event of this kind.
QString EventDetail(const QList<SeenMessage>& all, const QString& kind) {
    for (const SeenMessage& m : all)
        if (Json(m.payload).value("event").toString() == kind)
            return Json(m.payload).value("detail").toString();
    return QString();
}

QList<SeenMessage> Retained(int port, const QString& pattern) {
    BrokerObserver o;
    o.Start(port, pattern,
            {QStringLiteral("--retained-only"), QStringLiteral("-W"), QStringLiteral("1")});
    o.WaitFor([](const QList<SeenMessage>&) { return false; }, 1200);
    return o.Messages();
}

// A broker that at first lets in only the observer's account, so that a station's publisher
// keeps trying (refused, as if the broker did not answer) until Admit() lets it in: whatever
// the station sends once in is sure to find the observer subscribed.
class GatedBroker {
public:
    GatedBroker() { broker.AddConfig(QStringLiteral("password_file %1/passwd")); }
    bool Start() {
        return broker.WritePasswords("passwd", {{"watch", "watch-pw"}}) && broker.Start();
    }
    bool Watch(BrokerObserver& o, const QString& pattern) {
        return o.Start(broker.Port(), pattern, {"-u", "watch", "-P", "watch-pw"});
    }
    // Lets the station in: the broker reads its password file again on SIGHUP.
    bool Admit(const QString& user) {
        if (!broker.WritePasswords("passwd", {{"watch", "watch-pw"}, {user, "station-pw"}}))
            return false;
        return ::kill(pid_t(broker.Pid()), SIGHUP) == 0;
    }
    ThrowawayBroker broker;
};

QByteArray LastOn(BrokerObserver& o, const QString& topic) {
    const QList<SeenMessage> all = o.On(topic);
    return all.isEmpty() ? QByteArray() : all.last().payload;
}

} // namespace

class TestLiveBroker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void publishesStatusStateReadingsAndEvents();
    void brokerDownAtStartIsSaidOnceAndEventsWait();
    void startedArrivesWhenTheBrokerAnswersLate();
    void killedBrokerGetsTheRetainedStateBack();
    void frozenBrokerIsLeftAndFoundAgain();
    void remoteStopActsOnOffAlone();
    void retainedCommandNeverStopsARun();
    void aclLetsOnlyTheSupervisorStop();
    void tlsTrustsOnlyTheGivenAuthority();
    void labOnceListsEveryStation();
    void clientTellsItsOwnerOnTheOwnersThread();
};

void TestLiveBroker::initTestCase() {
    ThrowawayBroker probe;
    QElapsedTimer t;
    t.start();
    QVERIFY2(probe.Start(), qPrintable(probe.Error()));
    qInfo("throwaway mosquitto took connections after %lld ms", t.elapsed());
}

void TestLiveBroker::publishesStatusStateReadingsAndEvents() {
    ThrowawayBroker broker;
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    BrokerObserver watch;
    QVERIFY(watch.Start(broker.Port(), QStringLiteral("#")));
    BrokerSettings s = Settings(broker, QStringLiteral("bench-1"));
    s.discovery = true;
    Publisher p(s, QStringLiteral("1.1.0"));
    QSignalSpy link(&p, &Publisher::LinkChanged);
    QVERIFY(p.Start().ok());
    QVERIFY(link.wait(5000));
    QCOMPARE(link.first().first().toBool(), true);
    QVERIFY(p.LinkNote().isEmpty());

    const QDateTime start = platform::Now();
    p.RunStarted(QStringLiteral("run-42"), start);
    Feed(p, 100); // 2 s of readings, 50 a second
    QVERIFY(watch.WaitFor([](auto& all) { return HasEvent(all, "lab/bench-1/event", "started"); },
                          3000));
    const QList<SeenMessage> readings = watch.On(QStringLiteral("lab/bench-1/reading"));
    // At most five a second, and at most one every 200 ms by the station's clock.
    QVERIFY2(readings.size() >= 8 && readings.size() <= 11,
             qPrintable(QString::number(readings.size())));
    // Spaced by the readings' own times, which the feed takes as it goes (a busy machine
    // stretches the feed, never the gate).
    for (qsizetype i = 1; i < readings.size(); ++i) {
        const auto at = [&](qsizetype k) {
            return QDateTime::fromString(Json(readings[k].payload).value("at").toString(),
                                         Qt::ISODateWithMs);
        };
        const qint64 gap = at(i - 1).msecsTo(at(i));
        QVERIFY2(gap >= 190, qPrintable(QString::number(gap)));
    }
    const QJsonObject reading = Json(readings.last().payload);
    QCOMPARE(reading.value("run").toString(), QStringLiteral("run-42"));
    QCOMPARE(reading.value("A").toDouble(), 1.0);

    // A dashboard that comes now gets the kept topics: online, the running state, discovery.
    const QList<SeenMessage> kept = Retained(broker.Port(), QStringLiteral("#"));
    auto keptOn = [&](const QString& topic) {
        for (const SeenMessage& m : kept)
            if (m.topic == topic) return m.payload;
        return QByteArray();
    };
    QCOMPARE(keptOn("lab/bench-1/status"), QByteArray("online"));
    const QJsonObject state = Json(keptOn("lab/bench-1/state"));
    QCOMPARE(state.value("state").toString(), QStringLiteral("running"));
    QCOMPARE(state.value("run").toString(), QStringLiteral("run-42"));
    QCOMPARE(state.value("since").toString(), UtcText(start));
    QVERIFY(state.value("V").toDouble() < 12.0 && state.value("V").toDouble() > 11.8);
    QVERIFY(!keptOn("homeassistant/sensor/drenavo_bench-1/voltage/config").isEmpty());

    p.Event(QStringLiteral("no reply"), QStringLiteral("3 polls unanswered"));
    p.RunEnded(Tripped(0.099, 0.99));
    QVERIFY(watch.WaitFor([](auto& all) { return HasEvent(all, "lab/bench-1/event", "tripped"); },
                          3000));
    QVERIFY(HasEvent(watch.Messages(), "lab/bench-1/event", "no reply"));
    const QJsonObject tripped = Json(LastOn(watch, "lab/bench-1/state"));
    QCOMPARE(tripped.value("state").toString(), QStringLiteral("tripped"));
    QCOMPARE(tripped.value("reason").toString(), QStringLiteral("tripped"));
    QCOMPARE(tripped.value("Wh").toDouble(), 0.99);

    // Leaving says offline itself: a goodbye is no death, and the broker sends no will for it.
    p.Stop();
    QVERIFY(watch.WaitForMessage("lab/bench-1/status", "offline", 3000) >= 0);
}

void TestLiveBroker::brokerDownAtStartIsSaidOnceAndEventsWait() {
    GatedBroker gate; // not started yet
    BrokerSettings settings = Settings(gate.broker, QStringLiteral("bench-2"));
    settings.user = QStringLiteral("bench-2");
    settings.password = QStringLiteral("station-pw");
    Publisher p(settings, QStringLiteral("1.1.0"));
    QSignalSpy link(&p, &Publisher::LinkChanged);
    QVERIFY(p.Start().ok());
    QVERIFY(link.wait(5000));
    QCOMPARE(link.first().first().toBool(), false);
    const QString note = link.first().at(1).toString();
    QVERIFY2(note.contains(QStringLiteral("127.0.0.1:%1").arg(gate.broker.Port())),
             qPrintable(note));
    QCOMPARE(p.LinkState(), Publisher::Link::Down);

    // The run starts before the broker answers and goes on; several attempts fail and the note
    // is not said again. Its events wait, the last kMaxWaitingEvents of them; readings do not.
    p.RunStarted(QStringLiteral("run-7"), platform::Now(),
                 run::Labels{{QStringLiteral("cell"), QStringLiteral("B7-12")}});
    const int more = Publisher::kMaxWaitingEvents + 20;
    for (int i = 0; i < more; ++i)
        p.Event(QStringLiteral("no reply"), QString::number(i));
    Feed(p, 100);
    QCOMPARE(link.size(), 1);
    QCOMPARE(p.WaitingEvents(), Publisher::kMaxWaitingEvents);
    QCOMPARE(p.DroppedEvents(), 21); // "started" and the first 20 gave way

    QVERIFY2(gate.Start(), qPrintable(gate.broker.Error()));
    BrokerObserver watch;
    QVERIFY(gate.Watch(watch, QStringLiteral("lab/#")));
    Feed(p, 10);
    QVERIFY(gate.Admit(QStringLiteral("bench-2")));
    QVERIFY(link.wait(15000));
    QCOMPARE(link.last().first().toBool(), true);
    QVERIFY(watch.WaitFor(
        [](auto& all) {
            for (const SeenMessage& m : all)
                if (m.topic == "lab/bench-2/state" && Json(m.payload).value("run") == "run-7" &&
                    Json(m.payload).value("labels").toObject().value("cell") == "B7-12")
                    return true;
            return false;
        },
        3000));
    p.Event(QStringLiteral("replying"), QString());
    QVERIFY(watch.WaitFor([](auto& all) { return HasEvent(all, "lab/bench-2/event", "replying"); },
                          5000));
    // Every event that waited, in the order it happened, then the new one; no old reading.
    QStringList details;
    for (const SeenMessage& m : watch.On("lab/bench-2/event"))
        details << Json(m.payload).value("detail").toString();
    QCOMPARE(details.size(), Publisher::kMaxWaitingEvents + 1);
    for (int i = 0; i < Publisher::kMaxWaitingEvents; ++i)
        QCOMPARE(details[i], QString::number(i + 20));
    QVERIFY(watch.On("lab/bench-2/reading").isEmpty());
    QCOMPARE(p.WaitingEvents(), 0);
    QCOMPARE(link.size(), 2);
}

// A run started before the broker answers: its "started" event arrives once the broker does,
// before anything the run said later, with the time it happened.
void TestLiveBroker::startedArrivesWhenTheBrokerAnswersLate() {
    GatedBroker gate;
    QVERIFY2(gate.Start(), qPrintable(gate.broker.Error()));
    BrokerObserver watch;
    QVERIFY(gate.Watch(watch, QStringLiteral("lab/bench-late/event")));
    BrokerSettings settings = Settings(gate.broker, QStringLiteral("bench-late"));
    settings.user = QStringLiteral("bench-late");
    settings.password = QStringLiteral("station-pw");
    Publisher p(settings, QStringLiteral("1.1.0"));
    QSignalSpy link(&p, &Publisher::LinkChanged);
    QVERIFY(p.Start().ok());
    const QDateTime started = platform::Now();
    p.RunStarted(QStringLiteral("run-late"), started);
    p.Event(QStringLiteral("no reply"), QString());
    Feed(p, 5);
    QTRY_VERIFY_WITH_TIMEOUT(link.size() >= 1, 5000); // refused: not connected
    QVERIFY(gate.Admit(QStringLiteral("bench-late")));
    QVERIFY(watch.WaitFor([](auto& all) { return all.size() >= 2; }, 15000));
    const QList<SeenMessage> events = watch.On("lab/bench-late/event");
    QCOMPARE(Json(events[0].payload).value("event").toString(), QStringLiteral("started"));
    QCOMPARE(Json(events[0].payload).value("run").toString(), QStringLiteral("run-late"));
    const QDateTime at =
        QDateTime::fromString(Json(events[0].payload).value("at").toString(), Qt::ISODateWithMs);
    QVERIFY(qAbs(at.msecsTo(started)) < 1000);
    QCOMPARE(Json(events[1].payload).value("event").toString(), QStringLiteral("no reply"));
}

void TestLiveBroker::killedBrokerGetsTheRetainedStateBack() {
    ThrowawayBroker broker;
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    Publisher p(Settings(broker, QStringLiteral("bench-3")), QStringLiteral("1.1.0"));
    QSignalSpy link(&p, &Publisher::LinkChanged);
    QVERIFY(p.Start().ok());
    QVERIFY(link.wait(5000));
    p.RunStarted(QStringLiteral("run-9"), platform::Now());
    Feed(p, 20);

    // Killed before it saved anything to disk, and its saved file lost as well: it comes back
    // knowing nothing of the station.
    broker.Kill();
    QFile::remove(broker.Dir() + QStringLiteral("/mosquitto.db"));
    QVERIFY(link.wait(5000));
    QCOMPARE(link.last().first().toBool(), false);
    Feed(p, 50, 20); // the run goes on meanwhile
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    QVERIFY(link.wait(10000));
    QCOMPARE(link.last().first().toBool(), true);
    QCOMPARE(link.size(), 3);

    const QList<SeenMessage> kept = Retained(broker.Port(), QStringLiteral("lab/#"));
    QByteArray status, state;
    for (const SeenMessage& m : kept) {
        if (m.topic == u"lab/bench-3/status") status = m.payload;
        if (m.topic == u"lab/bench-3/state") state = m.payload;
    }
    QCOMPARE(status, QByteArray("online"));
    QCOMPARE(Json(state).value("state").toString(), QStringLiteral("running"));
    QCOMPARE(Json(state).value("run").toString(), QStringLiteral("run-9"));
    // The values are the latest, read while the broker was away.
    QCOMPARE(Json(state).value("V").toDouble(), (12000 - 69) / 1000.0);
}

void TestLiveBroker::frozenBrokerIsLeftAndFoundAgain() {
    // A broker that stops answering and closes nothing (a hung machine, a cut link): only the
    // station's own keep-alive can tell. Readings go on meanwhile, and pile up nowhere.
    ThrowawayBroker broker;
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    Publisher p(Settings(broker, QStringLiteral("bench-f")), QStringLiteral("1.1.0"));
    QSignalSpy link(&p, &Publisher::LinkChanged);
    QVERIFY(p.Start().ok());
    QVERIFY(link.wait(5000));
    p.RunStarted(QStringLiteral("run-f"), platform::Now());
    broker.Freeze();
    QElapsedTimer frozen;
    frozen.start();
    int fed = 0;
    while (link.size() < 2 && frozen.elapsed() < 20000) {
        Feed(p, 10, fed);
        fed += 10;
    }
    QCOMPARE(link.size(), 2);
    QCOMPARE(link.last().first().toBool(), false);
    qInfo("frozen broker given up after %lld ms (keep-alive 5 s)", frozen.elapsed());
    broker.Thaw();
    QVERIFY(link.wait(15000));
    QCOMPARE(link.last().first().toBool(), true);
    BrokerObserver watch;
    QVERIFY(watch.Start(broker.Port(), QStringLiteral("lab/bench-f/state")));
    Feed(p, 60, fed);
    QVERIFY(watch.WaitFor(
        [&](auto& all) {
            return !all.isEmpty() &&
                   Json(all.last().payload).value("V").toDouble() < 12.0 - fed / 1000.0;
        },
        3000));
}

void TestLiveBroker::remoteStopActsOnOffAlone() {
    ThrowawayBroker broker;
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    BrokerObserver watch;
    QVERIFY(watch.Start(broker.Port(), QStringLiteral("lab/+/event")));
    BrokerSettings s = Settings(broker, QStringLiteral("bench-4"));
    s.remoteStop = true;
    Publisher p(s, QStringLiteral("1.1.0"));
    int stops = 0;
    p.SetStopHandler([&] { ++stops; });
    QSignalSpy ignored(&p, &Publisher::CommandIgnored);
    // A station without the option never listens, whatever is sent.
    Publisher deaf(Settings(broker, QStringLiteral("bench-5")), QStringLiteral("1.1.0"));
    int deafStops = 0;
    deaf.SetStopHandler([&] { ++deafStops; });
    QSignalSpy up(&p, &Publisher::LinkChanged), deafUp(&deaf, &Publisher::LinkChanged);
    QVERIFY(p.Start().ok() && deaf.Start().ok());
    QVERIFY(up.wait(5000) && (deafUp.size() > 0 || deafUp.wait(5000)));
    p.RunStarted(QStringLiteral("run-1"), platform::Now());

    const QList<QByteArray> others{
        "on", "ON", "1", R"({"mode":3})", "set current 5", QByteArray("\x03", 1), "offf", "off on"};
    for (const QByteArray& payload : others)
        QVERIFY(PublishWithClient(broker.Port(), "lab/bench-4/command", payload));
    QVERIFY(watch.WaitFor(
        [&](auto& all) {
            return HasEvent(all, "lab/bench-4/event", "command ignored", int(others.size()));
        },
        5000));
    QCOMPARE(stops, 0);
    QCOMPARE(ignored.size(), others.size());
    QVERIFY(EventDetail(watch.Messages(), "command ignored").contains(QStringLiteral("\"on\"")));

    QVERIFY(PublishWithClient(broker.Port(), "lab/bench-5/command", "off"));
    QVERIFY(PublishWithClient(broker.Port(), "lab/bench-4/command", "off"));
    QVERIFY(watch.WaitFor(
        [](auto& all) { return HasEvent(all, "lab/bench-4/event", "remote stop"); }, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(stops, 1, 3000);
    QCOMPARE(deafStops, 0);
    QVERIFY(!HasEvent(watch.Messages(), "lab/bench-5/event", "command ignored"));
}

void TestLiveBroker::retainedCommandNeverStopsARun() {
    ThrowawayBroker broker;
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    // Someone left "off" kept on the command topic: it must not stop this run, nor every run
    // after it, at each connect.
    QVERIFY(PublishWithClient(broker.Port(), "lab/bench-6/command", "off", {"-r"}));
    BrokerObserver watch;
    QVERIFY(watch.Start(broker.Port(), QStringLiteral("lab/+/event")));
    BrokerSettings s = Settings(broker, QStringLiteral("bench-6"));
    s.remoteStop = true;
    Publisher p(s, QStringLiteral("1.1.0"));
    int stops = 0;
    p.SetStopHandler([&] { ++stops; });
    QVERIFY(p.Start().ok());
    QVERIFY(watch.WaitFor(
        [](auto& all) { return HasEvent(all, "lab/bench-6/event", "command ignored"); }, 5000));
    QVERIFY(EventDetail(watch.Messages(), "command ignored").contains(QStringLiteral("retained")));
    QCOMPARE(stops, 0);
}

void TestLiveBroker::aclLetsOnlyTheSupervisorStop() {
    // The broker set-up the README gives: station accounts named after their station, one
    // supervisor allowed to publish commands, a read-only dashboard.
    ThrowawayBroker broker;
    broker.AddConfig(QStringLiteral("password_file %1/passwd"));
    broker.AddConfig(QStringLiteral("acl_file %1/acl"));
    QVERIFY(broker.WritePasswords(
        "passwd",
        {{"bench-8", "st8-secret"}, {"supervisor", "sup-secret"}, {"dashboard", "dash-secret"}}));
    broker.WriteFile("acl", "pattern write drenavo/%u/status\n"
                            "pattern write drenavo/%u/state\n"
                            "pattern write drenavo/%u/reading\n"
                            "pattern write drenavo/%u/event\n"
                            "pattern read drenavo/%u/command\n"
                            "pattern write homeassistant/+/drenavo_%u/#\n"
                            "\n"
                            "user supervisor\n"
                            "topic readwrite drenavo/#\n"
                            "\n"
                            "user dashboard\n"
                            "topic read drenavo/#\n");
    QVERIFY2(broker.Start(), qPrintable(broker.Error() + broker.Log()));
    const QStringList asSupervisor{"-u", "supervisor", "-P", "sup-secret"};
    BrokerObserver watch;
    QVERIFY(watch.Start(broker.Port(), QStringLiteral("drenavo/#"), asSupervisor,
                        QStringLiteral("drenavo/observer/probe")));

    // A wrong password: said once, naming the refusal, never the password.
    BrokerSettings s = Settings(broker, QStringLiteral("bench-8"), QStringLiteral("drenavo"));
    s.remoteStop = true;
    s.discovery = true;
    s.user = QStringLiteral("bench-8");
    s.password = QStringLiteral("wrong-secret");
    {
        Publisher refused(s, QStringLiteral("1.1.0"));
        QSignalSpy link(&refused, &Publisher::LinkChanged);
        QVERIFY(refused.Start().ok());
        QVERIFY(link.wait(5000));
        const QString note = link.first().at(1).toString();
        QVERIFY2(note.contains(QStringLiteral("not authori")), qPrintable(note));
        QVERIFY(!note.contains(QStringLiteral("secret")));
        // Two more attempts refused, as the broker's log tells, and still only the one note.
        QTRY_VERIFY_WITH_TIMEOUT(broker.Log().count("not authorised") >= 3, 10000);
        QCOMPARE(link.size(), 1);
    }

    s.password = QStringLiteral("st8-secret");
    Publisher p(s, QStringLiteral("1.1.0"));
    int stops = 0;
    p.SetStopHandler([&] { ++stops; });
    QVERIFY(p.Start().ok());
    QVERIFY(watch.WaitForMessage("drenavo/bench-8/status", "online", 5000) >= 0);
    p.RunStarted(QStringLiteral("run-8"), platform::Now());

    QVERIFY(PublishWithClient(broker.Port(), "drenavo/bench-8/command", "off",
                              {"-u", "dashboard", "-P", "dash-secret"}));
    QVERIFY(PublishWithClient(broker.Port(), "drenavo/bench-8/command", "off",
                              {"-u", "bench-8", "-P", "st8-secret"}));
    // The supervisor's probe comes after both and is answered: they were dropped, not late.
    QVERIFY(PublishWithClient(broker.Port(), "drenavo/bench-8/command", "probe", asSupervisor));
    QVERIFY(watch.WaitFor(
        [](auto& all) { return HasEvent(all, "drenavo/bench-8/event", "command ignored"); }, 5000));
    QCOMPARE(stops, 0);
    QVERIFY(PublishWithClient(broker.Port(), "drenavo/bench-8/command", "off", asSupervisor));
    QTRY_COMPARE_WITH_TIMEOUT(stops, 1, 5000);
}

void TestLiveBroker::tlsTrustsOnlyTheGivenAuthority() {
    // A certificate authority of the test's own signs the broker's certificate; a second one
    // signs nothing the broker shows.
    QTemporaryDir keys;
    auto openssl = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(keys.path());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    };
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QVERIFY(openssl(
        QStringList{"req", "-x509"} + ec +
        QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=lab-ca", "-days", "2"}));
    QVERIFY(openssl(QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "other.key", "-out", "other.crt", "-subj",
                                "/CN=other-ca", "-days", "2"}));
    QVERIFY(openssl(
        QStringList{"req"} + ec +
        QStringList{"-keyout", "broker.key", "-out", "broker.csr", "-subj", "/CN=127.0.0.1"}));
    QFile ext(keys.filePath("san.ext"));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    QVERIFY(
        openssl({"x509", "-req", "-in", "broker.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "broker.crt", "-days", "2", "-extfile", "san.ext"}));
    auto read = [&](const char* name) {
        QFile f(keys.filePath(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ThrowawayBroker broker;
    broker.WriteFile("broker.crt", read("broker.crt"));
    broker.WriteFile("broker.key", read("broker.key"));
    broker.AddConfig(QStringLiteral("certfile %1/broker.crt"));
    broker.AddConfig(QStringLiteral("keyfile %1/broker.key"));
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    BrokerObserver watch;
    QVERIFY(
        watch.Start(broker.Port(), QStringLiteral("lab/#"), {"--cafile", keys.filePath("ca.crt")}));

    BrokerSettings s = Settings(broker, QStringLiteral("bench-tls"));
    s.tls = true;
    s.cafile = keys.filePath("ca.crt");
    Publisher trusted(s, QStringLiteral("1.1.0"));
    QVERIFY(trusted.Start().ok());
    QVERIFY(watch.WaitForMessage("lab/bench-tls/status", "online", 5000) >= 0);

    s.station = QStringLiteral("bench-mistrust");
    s.cafile = keys.filePath("other.crt");
    Publisher mistrusting(s, QStringLiteral("1.1.0"));
    QSignalSpy link(&mistrusting, &Publisher::LinkChanged);
    QVERIFY(mistrusting.Start().ok());
    QVERIFY(link.wait(5000));
    QCOMPARE(link.first().first().toBool(), false);
    QVERIFY(watch.On("lab/bench-mistrust/status").isEmpty());
    const QString note = link.first().at(1).toString();
    QVERIFY2(note.contains(QStringLiteral("certificate verify failed")), qPrintable(note));

    s.cafile = keys.filePath("missing.crt");
    Publisher missing(s, QStringLiteral("1.1.0"));
    const platform::Status started = missing.Start();
    QVERIFY(!started);
    QVERIFY2(started.problem().what.contains(QStringLiteral("missing.crt")),
             qPrintable(started.problem().Text()));
    QVERIFY(started.problem().todo.contains(QStringLiteral("--cafile")));
}

void TestLiveBroker::labOnceListsEveryStation() {
    ThrowawayBroker broker;
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    Publisher running(Settings(broker, QStringLiteral("st-running")), QStringLiteral("1"));
    Publisher tripped(Settings(broker, QStringLiteral("st-tripped")), QStringLiteral("1"));
    QSignalSpy a(&running, &Publisher::LinkChanged), b(&tripped, &Publisher::LinkChanged);
    QVERIFY(running.Start().ok() && tripped.Start().ok());
    QVERIFY(a.wait(5000) && (b.size() > 0 || b.wait(5000)));
    BrokerObserver states;
    QVERIFY(states.Start(broker.Port(), QStringLiteral("lab/st-running/state")));
    running.RunStarted(QStringLiteral("r1"), platform::Now());
    Feed(running, 3);
    // The state's values follow the readings within a second.
    QVERIFY(states.WaitFor(
        [](auto& all) {
            return !all.isEmpty() && Json(all.last().payload).value("V").toDouble() == 11.998;
        },
        3000));
    tripped.RunStarted(QStringLiteral("r2"), platform::Now());
    tripped.RunEnded(Tripped(1.5, 18.0));
    // What a station that died mid-run leaves kept on the broker: its will, and its last state.
    QVERIFY(PublishWithClient(broker.Port(), "lab/st-dead/status", "offline", {"-r"}));
    QVERIFY(PublishWithClient(broker.Port(), "lab/st-dead/state",
                              R"({"state":"running","run":"r0","V":12.1,"A":1,"W":12.1,)"
                              R"("Ah":0.5,"Wh":6,"since":"2026-12-13T08:00:00.000Z",)"
                              R"("at":"2026-12-13T09:00:00.000Z"})",
                              {"-r"}));

    auto lab = [&](const QStringList& extra) {
        QProcess cli;
        cli.start(QStringLiteral(DRENAVO_CLI_PROGRAM),
                  QStringList{"lab", "--once", "--broker", broker.Url(), "--prefix", "lab"} +
                      extra);
        cli.waitForFinished(20000);
        return std::make_pair(cli.exitCode(),
                              cli.readAllStandardOutput() + cli.readAllStandardError());
    };
    const auto [code, out] = lab({"--json"});
    QCOMPARE(code, 0);
    const QJsonArray rows = QJsonDocument::fromJson(out).array();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].toObject().value("station").toString(), QStringLiteral("st-dead"));
    QCOMPARE(rows[0].toObject().value("status").toString(), QStringLiteral("offline"));
    QCOMPARE(rows[1].toObject().value("state").toString(), QStringLiteral("running"));
    QCOMPARE(rows[1].toObject().value("V").toDouble(), 11.998);
    QCOMPARE(rows[2].toObject().value("state").toString(), QStringLiteral("tripped"));
    QCOMPARE(rows[2].toObject().value("Wh").toDouble(), 18.0);

    const auto [tableCode, table] = lab({});
    QCOMPARE(tableCode, 0);
    QVERIFY2(table.contains("OFFLINE") && table.contains("TRIPPED"), table.constData());

    // Nobody there: one line, status 1, within the wait asked for.
    ThrowawayBroker nobody;
    QProcess cli;
    cli.start(QStringLiteral(DRENAVO_CLI_PROGRAM),
              {"lab", "--once", "--wait", "2s", "--broker", nobody.Url()});
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 1);
    const QByteArray err = cli.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains("unreachable"), err.constData());
}

// What the connection tells reaches its owner on the owner's thread (never on the network
// thread, where a publisher's handlers would race its own thread), in order, and nothing once it
// was stopped.
void TestLiveBroker::clientTellsItsOwnerOnTheOwnersThread() {
    ThrowawayBroker broker;
    QVERIFY2(broker.Start(), qPrintable(broker.Error()));
    QThread home;
    home.start();
    QObject owner;
    owner.moveToThread(&home);
    QMutex mutex;
    QStringList told; // what was told, and whether on the owner's thread
    const auto note = [&](const QString& what) {
        QMutexLocker lock(&mutex);
        told << what + (QThread::currentThread() == &home ? QString() : QStringLiteral(" astray"));
    };
    const auto seen = [&](const QString& what) {
        QMutexLocker lock(&mutex);
        return told.contains(what);
    };
    Client* client = nullptr;
    Client::Callbacks callbacks;
    callbacks.connected = [&] {
        note(QStringLiteral("connected"));
        client->Subscribe(QStringLiteral("lab/probe"), 1);
        client->Publish(QStringLiteral("lab/probe"), "hello", 1, false);
    };
    callbacks.message = [&](const QString& topic, const QByteArray& payload, bool) {
        note(topic + u' ' + QString::fromUtf8(payload));
    };
    callbacks.down = [&](const QString&) { note(QStringLiteral("down")); };
    platform::Status refused;
    QMetaObject::invokeMethod(
        &owner,
        [&] {
            client = new Client(Settings(broker, QStringLiteral("probe")), QStringLiteral("probe"),
                                std::nullopt, callbacks, &owner);
            refused = client->Start();
        },
        Qt::BlockingQueuedConnection);
    bool stopped = false;
    const auto stop = [&] {
        if (std::exchange(stopped, true)) return;
        QMetaObject::invokeMethod(
            &owner,
            [&] {
                delete client; // stops it
                owner.moveToThread(nullptr);
            },
            Qt::BlockingQueuedConnection);
        home.quit();
        home.wait();
    };
    const auto stopAtAnyEnd = qScopeGuard(stop);
    QVERIFY2(refused, qPrintable(refused ? QString() : refused.problem().Text()));
    QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("lab/probe hello")), 10000);
    stop();
    QCOMPARE(told, (QStringList{QStringLiteral("connected"), QStringLiteral("lab/probe hello")}));
}

QTEST_GUILESS_MAIN(TestLiveBroker)
#include "test_live_broker.moc"
