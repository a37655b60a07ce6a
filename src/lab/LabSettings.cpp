#include "LabSettings.h"

#include "Conninfo.h"
#include "Settings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>
#include <functional>
#include <map>

namespace lab {

namespace {

// A station name is a topic level and a row value: plain characters only, so that it needs no
// quoting anywhere and cannot hold MQTT's wildcards or level separator.
const QRegularExpression kStationName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));

// QSettings reads an unquoted value with commas as a list (a URI naming several hosts does);
// such a value is the text as written.
QString FileValue(const QSettings& file, const QString& key) {
    const QVariant v = file.value(key);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',');
    return v.toString();
}

std::optional<bool> Flag(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"1" || t == u"true" || t == u"yes" || t == u"on") return true;
    if (t == u"0" || t == u"false" || t == u"no" || t == u"off" || t.isEmpty()) return false;
    return std::nullopt;
}

} // namespace

std::optional<BrokerAddress> ParseBrokerUrl(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty()) return std::nullopt;
    if (!u.path().isEmpty() && u.path() != u"/") return std::nullopt;
    BrokerAddress a;
    const QString scheme = u.scheme().toLower();
    if (scheme == u"mqtts" || scheme == u"ssl")
        a.tls = true;
    else if (scheme != u"mqtt" && scheme != u"tcp")
        return std::nullopt;
    a.host = u.host();
    a.port = u.port(a.tls ? 8883 : 1883);
    if (a.port <= 0 || a.port > 65535) return std::nullopt;
    return a;
}

QString DefaultStationName() {
    QString name = QSysInfo::machineHostName().section(u'.', 0, 0);
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(other, QStringLiteral("-"));
    name.truncate(64);
    return name.isEmpty() ? QStringLiteral("station") : name;
}

QString CheckSettings(const Settings& s) {
    if (!kStationName.match(s.station).hasMatch())
        return QStringLiteral("station '%1': expected 1 to 64 letters, digits, '.', '_' or '-'")
            .arg(s.station);
    if (s.HasCentral()) {
        if (const QString why = central::ConninfoProblem(s.central); !why.isEmpty())
            return QStringLiteral("central: %1").arg(why);
    }
    if (s.HasBroker() && !ParseBrokerUrl(s.broker))
        return QStringLiteral("broker '%1': expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]")
            .arg(s.broker);
    static const QRegularExpression prefix(QStringLiteral("^[^/+#\\s](?:[^+#]*[^/+#\\s])?$"));
    if (!prefix.match(s.prefix).hasMatch() || s.prefix.contains(QLatin1String("//")))
        return QStringLiteral("prefix '%1': expected topic levels without '+', '#' or empty "
                              "levels")
            .arg(s.prefix);
    return {};
}

ReadResult ReadSettings() {
    const QSettings file(platform::SettingsFilePath(), QSettings::IniFormat);
    auto read = [&](const char* key, const char* env) {
        if (qEnvironmentVariableIsSet(env)) return qEnvironmentVariable(env);
        return FileValue(file, QStringLiteral("lab/") + QLatin1String(key));
    };
    Settings s;
    s.station = read("station", "DRENAVO_STATION").trimmed();
    if (s.station.isEmpty()) s.station = DefaultStationName();
    s.central = read("central", "DRENAVO_CENTRAL").trimmed();
    s.broker = read("broker", "DRENAVO_BROKER").trimmed();
    s.brokerUser = read("broker_user", "DRENAVO_BROKER_USER");
    s.brokerPassword = read("broker_password", "DRENAVO_BROKER_PASSWORD");
    s.cafile = read("cafile", "DRENAVO_BROKER_CAFILE").trimmed();
    if (const QString p = read("prefix", "DRENAVO_LAB_PREFIX").trimmed(); !p.isEmpty())
        s.prefix = p;
    struct FlagKey {
        const char* key;
        const char* env;
        bool* target;
    };
    for (const FlagKey& f : {FlagKey{"discovery", "DRENAVO_LAB_DISCOVERY", &s.discovery},
                             FlagKey{"remote_stop", "DRENAVO_REMOTE_STOP", &s.remoteStop}}) {
        const QString text = read(f.key, f.env);
        const std::optional<bool> on = Flag(text);
        if (!on)
            return {std::nullopt, QStringLiteral("lab setting %1 '%2': expected true or false")
                                      .arg(QLatin1String(f.key), text)};
        *f.target = *on;
    }
    if (const QString why = CheckSettings(s); !why.isEmpty())
        return {std::nullopt, QStringLiteral("lab setting %1").arg(why)};
    return {s, {}};
}

Option TakeRunOption(const QStringList& args, qsizetype* i, Settings* s, QString* error) {
    QString name = args[*i];
    QString value;
    bool inlineValue = false;
    if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
        value = name.mid(eq + 1);
        name = name.left(eq);
        inlineValue = true;
    }
    const std::map<QString, bool*> flags = {
        {QStringLiteral("--discovery"), &s->discovery},
        {QStringLiteral("--remote-stop"), &s->remoteStop},
    };
    if (const auto f = flags.find(name); f != flags.end() && !inlineValue) {
        *f->second = true;
        return Option::Taken;
    }
    if (name == u"--no-central" || name == u"--no-broker") {
        (name == u"--no-central" ? s->central : s->broker).clear();
        return Option::Taken;
    }
    if (name == u"--broker-password") {
        *error = QStringLiteral("--broker-password: a password is never given on the command "
                                "line; set broker_password in [lab] of the settings file or "
                                "DRENAVO_BROKER_PASSWORD");
        return Option::Bad;
    }
    const std::map<QString, QString*> withValue = {
        {QStringLiteral("--station"), &s->station},
        {QStringLiteral("--central"), &s->central},
        {QStringLiteral("--broker"), &s->broker},
        {QStringLiteral("--broker-user"), &s->brokerUser},
        {QStringLiteral("--cafile"), &s->cafile},
        {QStringLiteral("--prefix"), &s->prefix},
    };
    const auto it = withValue.find(name);
    if (it == withValue.end()) return Option::NotMine;
    qsizetype next = *i;
    if (!inlineValue) {
        if (next + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return Option::Bad;
        }
        value = args[++next];
    }
    if (name == u"--central" && central::ConninfoHasPassword(value)) {
        *error = QStringLiteral("--central: a password is never given on the command line; "
                                "use PGPASSFILE (~/.pgpass), a service file or central in [lab] "
                                "of the settings file");
        return Option::Bad;
    }
    *it->second = value.trimmed();
    *i = next;
    return Option::Taken;
}

QString RunOptionsUsage() {
    return QStringLiteral(R"(Lab (override [lab] of the settings file for this run):
  --station NAME       this station's name (the host name)
  --central CONNINFO   the lab's PostgreSQL store, as libpq takes it: "service=lab",
                       "host=db dbname=lab user=station1" or a postgresql:// URI; passwords
                       come from PGPASSFILE or the service file, never from here
  --no-central         no central store for this run
  --broker URL         the lab's MQTT broker, mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
  --broker-user USER   the broker's user name (its password: broker_password in [lab])
  --cafile FILE        CA certificates for mqtts://
  --prefix P           the first topic levels (drenavo)
  --discovery          announce the station for Home Assistant's MQTT discovery
  --remote-stop        obey "off" published to PREFIX/STATION/command
  --no-broker          no broker for this run
)");
}

} // namespace lab
