// The live side's pure pieces: broker addresses and topic names, what a command asks, the
// payloads' numbers and times, the reading rate, and the lab's table built from messages that
// arrive in any order, or are not a station's at all.
#include "live/BrokerSettings.h"
#include "live/Discovery.h"
#include "live/LabTable.h"
#include "live/Payloads.h"
#include "live/Topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace live;

namespace {

QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

const QDateTime kT0 = QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::UTC);

} // namespace

class TestLiveCore : public QObject {
    Q_OBJECT
private slots:
    void brokerUrls_data();
    void brokerUrls();
    void topicNamesMustBeLevels();
    void passwordNeverFromTheCommandLine();
    void onlyOffStops_data();
    void onlyOffStops();
    void quotedPayloadsAreTamed();
    void payloadsInSiUnitsAndUtc();
    void readingGateLetsFiveASecond();
    void labTableKeepsNewestValues();
    void labTableIgnoresStrangers();
    void labTableMarksTrippedAndOffline();
    void discoveryFollowsRemoteStop();
};

void TestLiveCore::brokerUrls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << "mqtt://broker.lab" << true << "broker.lab" << 1883 << false;
    QTest::newRow("tls default port")
        << "mqtts://broker.lab" << true << "broker.lab" << 8883 << true;
    QTest::newRow("port") << "mqtt://10.0.0.5:1884" << true << "10.0.0.5" << 1884 << false;
    QTest::newRow("bare host") << "broker.lab:2000" << true << "broker.lab" << 2000 << false;
    QTest::newRow("ipv6") << "mqtt://[::1]:1883" << true << "::1" << 1883 << false;
    QTest::newRow("empty is off") << "" << true << "" << 1883 << false;
    QTest::newRow("credentials") << "mqtt://u:secret@broker.lab" << false << "" << 0 << false;
    QTest::newRow("other scheme") << "http://broker.lab" << false << "" << 0 << false;
    QTest::newRow("path") << "mqtt://broker.lab/x" << false << "" << 0 << false;
    QTest::newRow("bad port") << "mqtt://broker.lab:99999" << false << "" << 0 << false;
}

void TestLiveCore::brokerUrls() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const auto url = ParseBrokerUrl(text);
    QCOMPARE(url.ok(), ok);
    if (!ok) {
        const QString error = url.problem().Text();
        QVERIFY(!url.problem().why.isEmpty());
        QVERIFY2(!error.contains(u"secret"), qPrintable(error));
        return;
    }
    QTEST(url->host, "host");
    QTEST(url->port, "port");
    QTEST(url->tls, "tls");
}

void TestLiveCore::topicNamesMustBeLevels() {
    BrokerSettings s;
    s.host = QStringLiteral("h");
    s.station = QStringLiteral("bench-07");
    s.prefix = QStringLiteral("lab/east");
    QVERIFY(CheckTopicNames(s).ok());
    for (const char* station : {"", "a/b", "st+", "#", "bench 7", "b\x1b[2J"}) {
        BrokerSettings bad = s;
        bad.station = QLatin1String(station);
        QVERIFY2(!CheckTopicNames(bad).ok(), station);
    }
    for (const char* prefix : {"", "/lab", "lab/", "lab//x", "lab/+"}) {
        BrokerSettings bad = s;
        bad.prefix = QLatin1String(prefix);
        QVERIFY2(!CheckTopicNames(bad).ok(), prefix);
    }
    const Topics t = TopicsFor(s.prefix, s.station);
    QCOMPARE(t.status, QStringLiteral("lab/east/bench-07/status"));
    QCOMPARE(t.command, QStringLiteral("lab/east/bench-07/command"));
    QString station, leaf;
    QVERIFY(SplitStationTopic(s.prefix, t.state, &station, &leaf));
    QCOMPARE(station, s.station);
    QCOMPARE(leaf, QStringLiteral("state"));
    QVERIFY(!SplitStationTopic(s.prefix, QStringLiteral("lab/east/a/b/state"), &station, &leaf));
    QVERIFY(!SplitStationTopic(s.prefix, QStringLiteral("lab/eastern/a/state"), &station, &leaf));
}

void TestLiveCore::passwordNeverFromTheCommandLine() {
    BrokerSettings s;
    const auto refused =
        ApplyBrokerOption(s, QStringLiteral("--broker-password"), QStringLiteral("hunter2"));
    QVERIFY(!refused);
    QVERIFY(refused.problem().why.contains(u"DRENAVO_BROKER_PASSWORD"));
    QVERIFY(!refused.problem().Text().contains(u"hunter2"));
    QVERIFY(!refused.problem().retry);
    QVERIFY(s.password.isEmpty());
    QVERIFY(
        !ApplyBrokerOption(s, QStringLiteral("--broker"), QStringLiteral("mqtt://me:hunter2@h")));
    QVERIFY(s.host.isEmpty());
    const auto applied =
        ApplyBrokerOption(s, QStringLiteral("--broker"), QStringLiteral("mqtts://h"));
    QVERIFY(applied && *applied);
    QCOMPARE(s.address(), QStringLiteral("mqtts://h:8883"));
}

void TestLiveCore::onlyOffStops_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("stops");
    QTest::newRow("off") << QByteArray("off") << true;
    QTest::newRow("OFF, newline") << QByteArray("OFF\n") << true;
    QTest::newRow("on") << QByteArray("on") << false;
    QTest::newRow("ON") << QByteArray("ON") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("json") << QByteArray(R"({"command":"off"})") << false;
    QTest::newRow("off and more") << QByteArray("off;on") << false;
    QTest::newRow("mode byte") << QByteArray("\x03", 1) << false;
    QTest::newRow("set") << QByteArray("set current 5") << false;
}

void TestLiveCore::onlyOffStops() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, stops);
    QCOMPARE(ClassifyCommand(payload) == Command::Stop, stops);
}

void TestLiveCore::quotedPayloadsAreTamed() {
    QCOMPARE(QuotePayload("on"), QStringLiteral("on"));
    QCOMPARE(QuotePayload("a\x1b[2Jb"), QStringLiteral("a?[2Jb"));
    const QString cut = QuotePayload(QByteArray(1000, 'x'), 10);
    QVERIFY(cut.startsWith(QStringLiteral("xxxxxxxxxx...")));
    QVERIFY(cut.contains(u"1000 bytes"));
}

void TestLiveCore::payloadsInSiUnitsAndUtc() {
    StationState s;
    s.state = RunState::Running;
    s.run = QStringLiteral("r-1");
    s.values = frames::ReplyFields{1235, 12345, 152};
    s.ah = 0.5;
    s.wh = 6.25;
    // A local time one hour east of UTC: the payload says 09:00 UTC.
    s.since = s.at = kT0.toOffsetFromUtc(3600);
    const QJsonObject o = Json(StatePayload(s));
    QCOMPARE(o.value("state").toString(), QStringLiteral("running"));
    QCOMPARE(o.value("V").toDouble(), 12.345);
    QCOMPARE(o.value("A").toDouble(), 1.235);
    QCOMPARE(o.value("W").toDouble(), 15.2);
    QCOMPARE(o.value("Wh").toDouble(), 6.25);
    QCOMPARE(o.value("since").toString(), QStringLiteral("2026-12-13T09:00:00.000Z"));
    QVERIFY(o.value("reason").isNull());
    QVERIFY(StatePayload(s).contains("\"V\":12.345"));

    StationState idle;
    const QJsonObject i = Json(StatePayload(idle));
    QCOMPARE(i.value("state").toString(), QStringLiteral("idle"));
    QVERIFY(i.value("V").isNull());
    QVERIFY(i.value("run").isNull());

    // Negative voltages (a reversed lead) stay negative.
    run::Reading reading;
    reading.index = 41;
    reading.fields = {0, -1500, 0};
    reading.at = kT0;
    const QJsonObject r = Json(ReadingPayload(QStringLiteral("r-1"), reading));
    QCOMPARE(r.value("V").toDouble(), -1.5);
    QCOMPARE(r.value("seq").toInteger(), 41);
}

void TestLiveCore::readingGateLetsFiveASecond() {
    RateGate gate(200);
    int passed = 0;
    for (std::int64_t t = 0; t < 10'000; t += 35)
        passed += gate.Pass(1'000'000 + t) ? 1 : 0;
    QVERIFY2(passed <= 50 && passed >= 40, qPrintable(QString::number(passed)));
    // Never two within 200 ms, whatever the poll's rhythm.
    RateGate g2(200);
    std::int64_t last = -1000;
    for (std::int64_t t = 0; t < 5000; t += 7)
        if (g2.Pass(t)) {
            QVERIFY(t - last >= 200);
            last = t;
        }
    // A new run sends its first reading at once.
    g2.Reset();
    QVERIFY(g2.Pass(last + 1));
}

void TestLiveCore::labTableKeepsNewestValues() {
    LabTable table(QStringLiteral("lab"));
    auto state = [](const char* st, double v, const QDateTime& at) {
        return QStringLiteral(R"({"state":"%1","run":"r","reason":null,"V":%2,"A":1,"W":2,)"
                              R"("Ah":0.1,"Wh":1.2,"since":"%3","at":"%3"})")
            .arg(QLatin1String(st))
            .arg(v)
            .arg(at.toString(Qt::ISODateWithMs))
            .toUtf8();
    };
    const QDateTime now = kT0.addSecs(100);
    // A live reading first, then the broker's kept state, older: the reading's values stay.
    table.Apply(QStringLiteral("lab/s1/reading"),
                QStringLiteral(R"({"run":"r","seq":9,"V":11.5,"A":1,"W":2,"Ah":0.2,"Wh":2.3,)"
                               R"("at":"%1"})")
                    .arg(kT0.addSecs(99).toString(Qt::ISODateWithMs))
                    .toUtf8(),
                false, now);
    table.Apply(QStringLiteral("lab/s1/state"), state("running", 12.0, kT0.addSecs(50)), true, now);
    table.Apply(QStringLiteral("lab/s1/status"), "online", true, now);
    QCOMPARE(table.Rows().size(), 1);
    LabRow r = table.Rows().first();
    QCOMPARE(r.state, QStringLiteral("running"));
    QCOMPARE(r.status, QStringLiteral("online"));
    QCOMPARE(*r.volts, 11.5);
    QCOMPARE(r.lastSeen, now);
    // A newer state (the run tripped) takes over values and state.
    table.Apply(QStringLiteral("lab/s1/state"), state("tripped", 10.4, kT0.addSecs(120)), false,
                kT0.addSecs(120));
    r = table.Rows().first();
    QCOMPARE(r.state, QStringLiteral("tripped"));
    QCOMPARE(*r.volts, 10.4);
    QCOMPARE(r.lastSeen, kT0.addSecs(120));
}

void TestLiveCore::labTableIgnoresStrangers() {
    LabTable table(QStringLiteral("lab"));
    const QDateTime now = kT0;
    table.Apply(QStringLiteral("lab/s1/status"), "maybe", false, now);
    table.Apply(QStringLiteral("lab/s2/state"), "not json", false, now);
    table.Apply(QStringLiteral("lab/s3/state"), R"({"state":"exploded"})", false, now);
    table.Apply(QStringLiteral("lab/s4/command"), "off", false, now);
    table.Apply(QStringLiteral("other/s5/status"), "online", false, now);
    QVERIFY(table.Rows().isEmpty());
    // A station name meant to move the terminal's cursor is printed harmless.
    table.Apply(QStringLiteral("lab/\x1b[2Jevil/status"), "online", false, now);
    const QString text = RenderLabTable(table.Rows(), now, false);
    QVERIFY(!text.contains(QChar(0x1b)));
    QVERIFY(text.contains(QStringLiteral("?[2Jevil")));
}

void TestLiveCore::labTableMarksTrippedAndOffline() {
    LabTable table(QStringLiteral("lab"));
    const QDateTime now = kT0.addSecs(3725);
    auto put = [&](const char* station, const char* status, const char* state) {
        table.Apply(QStringLiteral("lab/%1/status").arg(QLatin1String(station)), status, true, now);
        table.Apply(QStringLiteral("lab/%1/state").arg(QLatin1String(station)),
                    QStringLiteral(R"({"state":"%1","V":null,"at":"%2"})")
                        .arg(QLatin1String(state), kT0.toString(Qt::ISODateWithMs))
                        .toUtf8(),
                    true, now);
    };
    put("b-running", "online", "running");
    put("a-tripped", "online", "tripped");
    put("c-dead", "offline", "running");
    const QStringList lines = RenderLabTable(table.Rows(), now, false).split(u'\n');
    QVERIFY(lines[1].startsWith(QStringLiteral("a-tripped")));
    QVERIFY(lines[1].contains(QStringLiteral("TRIPPED")));
    QVERIFY(lines[2].contains(QStringLiteral(" running")));
    QVERIFY(lines[3].contains(QStringLiteral("OFFLINE")));
    QVERIFY(lines[3].contains(QStringLiteral("1h 02m ago")));
    const QString colored = RenderLabTable(table.Rows(), now, true);
    QVERIFY(colored.contains(QStringLiteral("\x1b[1;31ma-tripped")));
    QVERIFY(colored.contains(QStringLiteral("\x1b[33mc-dead")));

    const QJsonArray json = QJsonDocument::fromJson(RenderLabJson(table.Rows())).array();
    QCOMPARE(json.size(), 3);
    QCOMPARE(json[2].toObject().value("status").toString(), QStringLiteral("offline"));
    QVERIFY(json[2].toObject().value("V").isNull());
    QCOMPARE(json[2].toObject().value("last_seen").toString(),
             QStringLiteral("2026-12-13T09:00:00.000Z"));
}

void TestLiveCore::discoveryFollowsRemoteStop() {
    BrokerSettings s;
    s.station = QStringLiteral("bench.7");
    s.prefix = QStringLiteral("lab");
    s.discovery = true;
    auto button = [](const QList<RetainedMessage>& all) {
        for (const RetainedMessage& m : all)
            if (m.topic.startsWith(QStringLiteral("homeassistant/button/"))) return m;
        return RetainedMessage{};
    };
    const QList<RetainedMessage> off = DiscoveryMessages(s, QStringLiteral("1.1.0"));
    // Without remote stop, the button a dashboard may still show is taken away.
    QCOMPARE(button(off).topic,
             QStringLiteral("homeassistant/button/drenavo_bench_7/load_off/config"));
    QVERIFY(button(off).payload.isEmpty());
    int sensors = 0;
    for (const RetainedMessage& m : off) {
        if (!m.topic.startsWith(QStringLiteral("homeassistant/sensor/drenavo_bench_7/"))) continue;
        ++sensors;
        const QJsonObject c = Json(m.payload);
        QCOMPARE(c.value("state_topic").toString(), QStringLiteral("lab/bench.7/state"));
        QCOMPARE(c.value("availability_topic").toString(), QStringLiteral("lab/bench.7/status"));
    }
    QCOMPARE(sensors, 6);
    s.remoteStop = true;
    const QJsonObject b = Json(button(DiscoveryMessages(s, QStringLiteral("1.1.0"))).payload);
    QCOMPARE(b.value("command_topic").toString(), QStringLiteral("lab/bench.7/command"));
    QCOMPARE(b.value("payload_press").toString(), QStringLiteral("off"));
}

QTEST_GUILESS_MAIN(TestLiveCore)
#include "test_live_core.moc"
