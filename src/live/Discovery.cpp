/*
 * Builds the retained discovery configs for one station, one per value of its JSON state topic
 * plus a remote-stop button. Every config shares a device block keyed by the node id and an
 * availability block tied to the station's status topic. Each sensor reads its field from the
 * state payload through a value template. Each message goes to
 * discoveryPrefix/component/node/key/config. With remote stop off, the button's config is sent
 * with an empty payload, so that a button retained from earlier is cleared.
 */
#include "live/Discovery.h"

#include "live/Topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace live {

QString DiscoveryNodeId(const QString& station) {
    QString id = QStringLiteral("drenavo_");
    // Each character is kept or swapped for '_', so the id is the prefix plus exactly as many
    // characters as the station name; "Bench 2.a" gives the prefix followed by "Bench_2_a", and a
    // non-ASCII letter such as 'é' also becomes '_'.
    for (const QChar c : station) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        id += plain ? c : u'_';
    }
    return id;
}

QList<RetainedMessage> DiscoveryMessages(const BrokerSettings& s, const QString& version) {
    const Topics topics = TopicsFor(s.prefix, s.station);
    const QString node = DiscoveryNodeId(s.station);
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{node}},
                             {QStringLiteral("name"), s.station},
                             {QStringLiteral("model"), QStringLiteral("Drenavo station")},
                             {QStringLiteral("sw_version"), version}};
    // The unique_id is node + '_' + key, so it stays distinct across stations only while their
    // node ids differ.
    auto common = [&](const QString& key, const QString& name) {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("unique_id"), node + u'_' + key},
                           {QStringLiteral("availability_topic"), topics.status},
                           {QStringLiteral("payload_available"), QStringLiteral("online")},
                           {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
                           {QStringLiteral("device"), device}};
    };
    QList<RetainedMessage> out;
    // With discoveryPrefix "dp" and key "voltage" the topic is "dp/sensor/<node>/voltage/config",
    // and the payload is compact JSON.
    auto add = [&](const QString& component, const QString& key, const QJsonObject& config) {
        out.append({s.discoveryPrefix + u'/' + component + u'/' + node + u'/' + key +
                        QStringLiteral("/config"),
                    QJsonDocument(config).toJson(QJsonDocument::Compact)});
    };
    struct Sensor {
        const char* key;
        const char* name;
        const char* field;
        const char* unit;
        const char* deviceClass;
        const char* stateClass;
    };
    // The field column is the key read from the state payload. A null unit or class leaves that
    // key out of the config, so the state sensor gets none of the three.
    static const Sensor sensors[] = {
        {"state", "State", "state", nullptr, nullptr, nullptr},
        {"voltage", "Voltage", "V", "V", "voltage", "measurement"},
        {"current", "Current", "A", "A", "current", "measurement"},
        {"power", "Power", "W", "W", "power", "measurement"},
        {"capacity", "Capacity", "Ah", "Ah", nullptr, "total_increasing"},
        {"energy", "Energy", "Wh", "Wh", "energy", "total_increasing"},
    };
    for (const Sensor& x : sensors) {
        QJsonObject c = common(QLatin1String(x.key), QLatin1String(x.name));
        c.insert(QStringLiteral("state_topic"), topics.state);
        // For the voltage row this gives "{{ value_json.V }}".
        c.insert(QStringLiteral("value_template"),
                 QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(x.field)));
        if (x.unit) c.insert(QStringLiteral("unit_of_measurement"), QLatin1String(x.unit));
        if (x.deviceClass) c.insert(QStringLiteral("device_class"), QLatin1String(x.deviceClass));
        if (x.stateClass) c.insert(QStringLiteral("state_class"), QLatin1String(x.stateClass));
        add(QStringLiteral("sensor"), QLatin1String(x.key), c);
    }
    if (s.remoteStop) {
        QJsonObject c = common(QStringLiteral("load_off"), QStringLiteral("Load OFF"));
        c.insert(QStringLiteral("command_topic"), topics.command);
        c.insert(QStringLiteral("payload_press"), QStringLiteral("off"));
        add(QStringLiteral("button"), QStringLiteral("load_off"), c);
    } else {
        // An empty retained config removes a button left from when remote stop was on.
        add(QStringLiteral("button"), QStringLiteral("load_off"), QJsonObject());
        // add always serialises an object, and an empty one comes out as "{}". Clearing it leaves
        // a zero-byte payload, which is what removes the config.
        out.last().payload.clear();
    }
    return out;
}

} // namespace live
