#include "live/BrokerSettings.h"

#include "platform/SettingsGroup.h"
#include "platform/StationName.h"

#include <QUrl>
#include <optional>

namespace live {

namespace {

using platform::Problem;

// Case and blanks are ignored, so " Yes " gives true. An empty text gives false, so an unset key
// means off. Anything else, such as "2", gives nullopt, which the callers report as a Fault.
std::optional<bool> Flag(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == u"false" || t == u"0" || t == u"no" || t == u"off") return false;
    if (t == u"true" || t == u"1" || t == u"yes" || t == u"on") return true;
    return std::nullopt;
}

// "15" gives 15. "4", "70000" and "abc" all give nullopt, and the caller names the allowed range.
std::optional<int> Keepalive(const QString& text) {
    bool ok = false;
    const int s = text.trimmed().toInt(&ok);
    // libmosquitto refuses keep-alives under 5 s; MQTT's field holds 16 bits.
    if (!ok || s < 5 || s > 65535) return std::nullopt;
    return s;
}

// Rejects wildcards, NUL and empty levels: an empty name, a leading or trailing '/' and a doubled
// '/' each make an empty level. "lab/drenavo" passes; "lab//x" and "lab/+" do not.
bool HasBadLevel(const QString& name) {
    if (name.isEmpty()) return true;
    if (name.contains(u'+') || name.contains(u'#') || name.contains(QChar(0))) return true;
    return name.startsWith(u'/') || name.endsWith(u'/') || name.contains(QStringLiteral("//"));
}

// What to change for a bad value of [lab] `key`, read also from the environment variable `env`.
QString InLab(const char* key, const char* env = nullptr) {
    // InLab("broker", "DRENAVO_BROKER") gives "broker in [lab] of the settings file, or
    // DRENAVO_BROKER".
    const QString where =
        QStringLiteral("%1 in [lab] of the settings file").arg(QLatin1String(key));
    return env == nullptr ? where : QStringLiteral("%1, or %2").arg(where, QLatin1String(env));
}

} // namespace

QString BrokerSettings::address() const {
    if (host.isEmpty()) return QString();
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return (tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + h + u':' +
           QString::number(port);
}

platform::Result<BrokerUrl> ParseBrokerUrl(const QString& text) {
    auto wanted = [](const QString& what) {
        return Problem::Fault(QStringLiteral("broker"), what);
    };
    BrokerUrl out;
    const QString t = text.trimmed();
    // An empty text is no broker, not a fault: the BrokerUrl comes back with an empty host.
    if (t.isEmpty()) return out;
    QUrl url(t.contains(QStringLiteral("://")) ? t : QStringLiteral("mqtt://") + t,
             QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"mqtt" && scheme != u"mqtts") || url.host().isEmpty() ||
        !(url.path().isEmpty() || url.path() == u"/") || url.hasQuery() || url.hasFragment())
        return wanted(QStringLiteral("a broker as mqtt://host[:port] or mqtts://host[:port]"));
    if (!url.userInfo().isEmpty())
        return wanted(QStringLiteral("a broker address without a user or password in it (set "
                                     "broker_user, and broker_password or "
                                     "DRENAVO_BROKER_PASSWORD)"));
    out.tls = scheme == u"mqtts";
    out.host = url.host();
    out.port = url.port(out.tls ? 8883 : 1883);
    if (out.port < 1 || out.port > 65535) return wanted(QStringLiteral("a broker port 1 to 65535"));
    return out;
}

platform::Result<BrokerSettings> ReadBrokerSettings(const platform::SettingsGroup& lab) {
    BrokerSettings s;
    const auto url = ParseBrokerUrl(lab.Value("broker", "DRENAVO_BROKER"));
    if (!url)
        return Problem::Fault(QStringLiteral("[lab] broker"), url.problem().why,
                              InLab("broker", "DRENAVO_BROKER"));
    s.host = url->host;
    s.port = url->port;
    s.tls = url->tls;
    s.user = lab.Value("broker_user", "DRENAVO_BROKER_USER");
    s.password = lab.Value("broker_password", "DRENAVO_BROKER_PASSWORD");
    s.cafile = lab.Value("cafile", "DRENAVO_BROKER_CAFILE").trimmed();
    // Passing s.prefix as the default keeps "drenavo" when the key is unset. The value is not
    // checked here; CheckTopicNames checks it.
    s.prefix = lab.Value("prefix", "DRENAVO_LAB_PREFIX", s.prefix).trimmed();
    s.discoveryPrefix = lab.Value("discovery_prefix", nullptr, s.discoveryPrefix);
    const auto keepalive = Keepalive(lab.Value("broker_keepalive", nullptr, QString::number(15)));
    if (!keepalive)
        return Problem::Fault(QStringLiteral("[lab] broker_keepalive"),
                              QStringLiteral("seconds, 5 to 65535"), InLab("broker_keepalive"));
    s.keepaliveS = *keepalive;
    // Both flags are parsed before either is reported. When both are bad, discovery is the one
    // named.
    const auto discovery = Flag(lab.Value("discovery", "DRENAVO_LAB_DISCOVERY"));
    const auto remoteStop = Flag(lab.Value("remote_stop", "DRENAVO_REMOTE_STOP"));
    if (!discovery)
        return Problem::Fault(QStringLiteral("[lab] discovery"), QStringLiteral("true or false"),
                              InLab("discovery", "DRENAVO_LAB_DISCOVERY"));
    if (!remoteStop)
        return Problem::Fault(QStringLiteral("[lab] remote_stop"), QStringLiteral("true or false"),
                              InLab("remote_stop", "DRENAVO_REMOTE_STOP"));
    s.discovery = *discovery;
    s.remoteStop = *remoteStop;
    return s;
}

bool FileHoldsPassword(const platform::SettingsGroup& lab) {
    return lab.InFile("broker_password", "DRENAVO_BROKER_PASSWORD");
}

bool IsBrokerFlag(const QString& name) {
    return name == u"--discovery" || name == u"--remote-stop";
}

// Returns false for a name it does not know, so the caller can offer the option elsewhere. The
// flags ignore `value`.
platform::Result<bool> ApplyBrokerOption(BrokerSettings& s, const QString& name,
                                         const QString& value) {
    auto expected = [&name](const QString& wanted) {
        return Problem::Fault(name, QStringLiteral("expected ") + wanted, name);
    };
    if (name == u"--discovery") {
        s.discovery = true;
    } else if (name == u"--remote-stop") {
        s.remoteStop = true;
    } else if (name == u"--broker") {
        const auto url = ParseBrokerUrl(value);
        if (!url) return expected(url.problem().why);
        // Unlike in the settings file, an empty value is refused here: ParseBrokerUrl would
        // otherwise turn --broker "" into "no broker".
        if (url->host.isEmpty()) return expected(QStringLiteral("a broker as mqtt://host[:port]"));
        s.host = url->host;
        s.port = url->port;
        s.tls = url->tls;
    } else if (name == u"--broker-password") {
        return Problem::Fault(name,
                              QStringLiteral("not taken on the command line, where other users "
                                             "can read it: set DRENAVO_BROKER_PASSWORD, or "
                                             "broker_password in [lab] of the settings file"),
                              QStringLiteral("DRENAVO_BROKER_PASSWORD"));
    } else if (name == u"--broker-user") {
        s.user = value;
    } else if (name == u"--cafile") {
        if (value.isEmpty()) return expected(QStringLiteral("a file of trusted certificates"));
        s.cafile = value;
    } else if (name == u"--prefix") {
        // The same level rule that CheckTopicNames applies to the prefix, so a bad --prefix fails
        // at the option itself.
        if (HasBadLevel(value))
            return expected(QStringLiteral("a topic prefix such as lab/drenavo"));
        s.prefix = value;
    } else if (name == u"--station") {
        if (!platform::IsStationName(value)) return expected(platform::StationNameRule());
        s.station = value;
    } else if (name == u"--keepalive") {
        const auto k = Keepalive(value);
        if (!k) return expected(QStringLiteral("seconds, 5 to 65535"));
        s.keepaliveS = *k;
    } else {
        return false;
    }
    return true;
}

// The checks run in order (station name, then '.' with discovery, then prefix, then discovery
// prefix) and the first failure is returned. The discovery prefix is checked only with discovery
// on.
platform::Status CheckTopicNames(const BrokerSettings& s) {
    const QString station = QStringLiteral("station '%1'").arg(s.station);
    const QString setStation = QStringLiteral("station in [lab] of the settings file, "
                                              "DRENAVO_STATION or --station");
    if (!platform::IsStationName(s.station))
        return Problem::Fault(station, QStringLiteral("expected ") + platform::StationNameRule(),
                              setStation);
    // The '.' is allowed by the general name rule but refused only while discovery is on.
    if (s.discovery && s.station.contains(u'.'))
        return Problem::Fault(station,
                              QStringLiteral("with discovery on, a station name is letters, "
                                             "digits, '_' and '-' (Home Assistant's node id "
                                             "holds no '.', and the broker's rule for the "
                                             "station's discovery topics would not match a "
                                             "changed name)"),
                              setStation);
    const QString levels = QStringLiteral("no '+', '#', empty levels or outer '/'");
    if (HasBadLevel(s.prefix))
        return Problem::Fault(QStringLiteral("topic prefix \"%1\"").arg(s.prefix), levels,
                              InLab("prefix", "DRENAVO_LAB_PREFIX"));
    if (s.discovery && HasBadLevel(s.discoveryPrefix))
        return Problem::Fault(QStringLiteral("discovery prefix \"%1\"").arg(s.discoveryPrefix),
                              levels, InLab("discovery_prefix"));
    return platform::Done();
}

platform::Problem NoBroker() {
    return Problem::Fault(QStringLiteral("no broker is set"), {},
                          InLab("broker", "DRENAVO_BROKER") + QStringLiteral(", or --broker"));
}

// Option lines with their descriptions aligned in one column, each ending in a newline, so this
// text and StationOptionsUsage can be printed one after the other.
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
