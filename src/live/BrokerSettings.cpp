#include "live/BrokerSettings.h"

#include "platform/Settings.h"

#include <QRegularExpression>
#include <QUrl>

namespace live {

namespace {

std::optional<bool> Flag(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == u"false" || t == u"0" || t == u"no" || t == u"off") return false;
    if (t == u"true" || t == u"1" || t == u"yes" || t == u"on") return true;
    return std::nullopt;
}

std::optional<int> Keepalive(const QString& text) {
    bool ok = false;
    const int s = text.trimmed().toInt(&ok);
    // libmosquitto refuses keep-alives under 5 s; MQTT's field holds 16 bits.
    if (!ok || s < 5 || s > 65535) return std::nullopt;
    return s;
}

bool HasBadLevel(const QString& name) {
    if (name.isEmpty()) return true;
    if (name.contains(u'+') || name.contains(u'#') || name.contains(QChar(0))) return true;
    return name.startsWith(u'/') || name.endsWith(u'/') || name.contains(QStringLiteral("//"));
}

} // namespace

bool IsStationName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return plain.match(name).hasMatch();
}

QString BrokerSettings::address() const {
    if (host.isEmpty()) return QString();
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return (tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + h + u':' +
           QString::number(port);
}

std::optional<BrokerUrl> ParseBrokerUrl(const QString& text, QString* error) {
    BrokerUrl out;
    const QString t = text.trimmed();
    if (t.isEmpty()) return out;
    QUrl url(t.contains(QStringLiteral("://")) ? t : QStringLiteral("mqtt://") + t,
             QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"mqtt" && scheme != u"mqtts") || url.host().isEmpty() ||
        !(url.path().isEmpty() || url.path() == u"/") || url.hasQuery() || url.hasFragment()) {
        *error = QStringLiteral("a broker as mqtt://host[:port] or mqtts://host[:port]");
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) {
        *error = QStringLiteral("a broker address without a user or password in it (set "
                                "broker_user, and broker_password or DRENAVO_BROKER_PASSWORD)");
        return std::nullopt;
    }
    out.tls = scheme == u"mqtts";
    out.host = url.host();
    out.port = url.port(out.tls ? 8883 : 1883);
    if (out.port < 1 || out.port > 65535) {
        *error = QStringLiteral("a broker port 1 to 65535");
        return std::nullopt;
    }
    return out;
}

BrokerSettings ReadBrokerSettings(QString* error, QString* warning) {
    BrokerSettings s;
    error->clear();
    if (warning != nullptr) warning->clear();
    auto read = [](const char* key, const char* env, const QString& fallback = QString()) {
        return platform::ReadSetting(QStringLiteral("lab/") + QLatin1String(key), env, fallback);
    };
    auto fail = [&](const QString& what) {
        *error = what;
        s.host.clear();
        return s;
    };
    QString why;
    const auto url = ParseBrokerUrl(read("broker", "DRENAVO_BROKER"), &why);
    if (!url) return fail(QStringLiteral("[lab] broker: ") + why);
    s.host = url->host;
    s.port = url->port;
    s.tls = url->tls;
    s.user = read("broker_user", "DRENAVO_BROKER_USER");
    s.password = read("broker_password", "DRENAVO_BROKER_PASSWORD");
    const QString file = platform::SettingsFilePath();
    if (warning != nullptr && !s.password.isEmpty() &&
        !qEnvironmentVariableIsSet("DRENAVO_BROKER_PASSWORD") && platform::ReadableByOthers(file))
        *warning = QStringLiteral("the settings file %1 holds broker_password and other users can "
                                  "read it; make it yours alone (chmod 600 %1)")
                       .arg(file);
    s.cafile = read("cafile", "DRENAVO_BROKER_CAFILE").trimmed();
    s.prefix = read("prefix", "DRENAVO_LAB_PREFIX", s.prefix).trimmed();
    s.discoveryPrefix = read("discovery_prefix", nullptr, s.discoveryPrefix);
    const auto keepalive = Keepalive(read("broker_keepalive", nullptr, QString::number(15)));
    if (!keepalive) return fail(QStringLiteral("[lab] broker_keepalive: seconds, 5 to 65535"));
    s.keepaliveS = *keepalive;
    const auto discovery = Flag(read("discovery", "DRENAVO_LAB_DISCOVERY"));
    const auto remoteStop = Flag(read("remote_stop", "DRENAVO_REMOTE_STOP"));
    if (!discovery) return fail(QStringLiteral("[lab] discovery: true or false"));
    if (!remoteStop) return fail(QStringLiteral("[lab] remote_stop: true or false"));
    s.discovery = *discovery;
    s.remoteStop = *remoteStop;
    return s;
}

bool IsBrokerFlag(const QString& name) {
    return name == u"--discovery" || name == u"--remote-stop";
}

QString ApplyBrokerOption(BrokerSettings& s, const QString& name, const QString& value,
                          bool* known) {
    *known = true;
    if (name == u"--discovery") {
        s.discovery = true;
    } else if (name == u"--remote-stop") {
        s.remoteStop = true;
    } else if (name == u"--broker") {
        QString why;
        const auto url = ParseBrokerUrl(value, &why);
        if (!url || url->host.isEmpty())
            return why.isEmpty() ? QStringLiteral("a broker as mqtt://host[:port]") : why;
        s.host = url->host;
        s.port = url->port;
        s.tls = url->tls;
    } else if (name == u"--broker-password") {
        return QStringLiteral("not taken on the command line, where other users can read it: "
                              "set DRENAVO_BROKER_PASSWORD, or broker_password in [lab] of the "
                              "settings file");
    } else if (name == u"--broker-user") {
        s.user = value;
    } else if (name == u"--cafile") {
        if (value.isEmpty()) return QStringLiteral("a file of trusted certificates");
        s.cafile = value;
    } else if (name == u"--prefix") {
        if (HasBadLevel(value)) return QStringLiteral("a topic prefix such as lab/drenavo");
        s.prefix = value;
    } else if (name == u"--station") {
        if (!IsStationName(value))
            return QStringLiteral("1 to 64 letters, digits, '.', '_' or '-'");
        s.station = value;
    } else if (name == u"--keepalive") {
        const auto k = Keepalive(value);
        if (!k) return QStringLiteral("seconds, 5 to 65535");
        s.keepaliveS = *k;
    } else {
        *known = false;
    }
    return QString();
}

QString CheckTopicNames(const BrokerSettings& s) {
    if (!IsStationName(s.station))
        return QStringLiteral("station '%1': expected 1 to 64 letters, digits, '.', '_' or '-'")
            .arg(s.station);
    if (s.discovery && s.station.contains(u'.'))
        return QStringLiteral("station '%1': with discovery on, a station name is letters, "
                              "digits, '_' and '-' (Home Assistant's node id holds no '.', and "
                              "the broker's rule for the station's discovery topics would not "
                              "match a changed name)")
            .arg(s.station);
    if (HasBadLevel(s.prefix))
        return QStringLiteral("topic prefix \"%1\": no '+', '#', empty levels or outer '/'")
            .arg(s.prefix);
    if (s.discovery && HasBadLevel(s.discoveryPrefix))
        return QStringLiteral("discovery prefix \"%1\": no '+', '#', empty levels or outer '/'")
            .arg(s.discoveryPrefix);
    return QString();
}

QString BrokerOptionsUsage() {
    return QStringLiteral(
        "  --broker URL          MQTT broker, mqtt://host[:port] or mqtts://host[:port]\n"
        "  --broker-user NAME    user name at the broker; the password comes from\n"
        "                        DRENAVO_BROKER_PASSWORD or broker_password in [lab]\n"
        "  --cafile FILE         certificates to trust for mqtts (default: the system's)\n"
        "  --prefix PREFIX       topic prefix (default: drenavo)\n"
        "  --keepalive SECONDS   MQTT keep-alive, 5 or more (default: 15)\n");
}

QString StationOptionsUsage() {
    return QStringLiteral(
        "  --station NAME        this station's name (default: the host name)\n"
        "  --discovery           publish Home Assistant discovery configs\n"
        "  --remote-stop         stop the run on \"off\" from <prefix>/<station>/command\n");
}

} // namespace live
