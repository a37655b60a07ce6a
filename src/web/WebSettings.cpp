/*
 * Reads drenavo-web's settings from an INI file and the command line, and judges whether they may
 * be served. ParseWebOptions makes two passes over the arguments: the first only finds which file
 * to read, so the file's values are laid down before any option, and the second applies every
 * option over them whatever their order. The file reader and the second pass share ParsePort and
 * ApplyBroker, so a port or broker URL is checked alike from either source.
 */
#include "web/WebSettings.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

namespace web {

namespace {

// Accepts only whole numbers from 1 to 65535; *port is written only on success.
bool ParsePort(const QString& text, int* port) {
    bool ok = false;
    const int p = text.toInt(&ok);
    if (!ok || p < 1 || p > 65535) return false;
    *port = p;
    return true;
}

// Case and surrounding spaces are ignored, so " Yes " sets true; any other word leaves *flag as it
// was and returns false.
bool ParseFlag(const QString& text, bool* flag) {
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes" || t == u"on" || t == u"1")
        *flag = true;
    else if (t == u"false" || t == u"no" || t == u"off" || t == u"0")
        *flag = false;
    else
        return false;
    return true;
}

// Returns the parser's reason on failure, empty on success; host, port and TLS are written
// together only after a good parse, so a bad URL leaves b untouched.
QString ApplyBroker(live::BrokerSettings& b, const QString& url) {
    const platform::Result<live::BrokerUrl> parsed = live::ParseBrokerUrl(url);
    if (!parsed) return parsed.problem().why;
    b.host = parsed->host;
    b.port = parsed->port;
    b.tls = parsed->tls;
    return {};
}

} // namespace

// Each failure fills *error, path first, and returns nothing; keys that are absent keep
// WebSettings' defaults.
std::optional<WebSettings> ReadWebSettings(const QString& path, QString* error) {
    if (!QFileInfo(path).isReadable()) {
        *error = QStringLiteral("%1: cannot be read").arg(path);
        return std::nullopt;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        *error = QStringLiteral("%1: not a settings file").arg(path);
        return std::nullopt;
    }
    WebSettings s;
    // Builds the "path: key: what" message; returning std::nullopt lets each check end the whole
    // function in one statement.
    auto fail = [&](const QString& key, const QString& what) {
        *error = QStringLiteral("%1: %2: %3").arg(path, key, what);
        return std::nullopt;
    };
    file.beginGroup(QStringLiteral("web"));
    s.listen = file.value(QStringLiteral("listen"), s.listen).toString();
    // Checked only when the key is present: an absent port keeps 8080, while an empty or wrong one
    // is an error.
    if (file.contains(QStringLiteral("port")) &&
        !ParsePort(file.value(QStringLiteral("port")).toString(), &s.port))
        return fail(QStringLiteral("port"), QStringLiteral("expected 1 to 65535"));
    s.central = file.value(QStringLiteral("central")).toString();
    s.tlsCert = file.value(QStringLiteral("tls_cert")).toString();
    s.tlsKey = file.value(QStringLiteral("tls_key")).toString();
    // Both flags share one loop through pointers; an absent key leaves its flag false.
    for (const auto& [key, flag] :
         {std::pair{QStringLiteral("open"), &s.open},
          std::pair{QStringLiteral("plain_http_anywhere"), &s.plainAnywhere}}) {
        if (file.contains(key) && !ParseFlag(file.value(key).toString(), flag))
            return fail(key, QStringLiteral("expected true or false"));
    }
    // 24 * 30 caps a session at 720 hours; a non-number sets ok false and is refused like an
    // out-of-range value.
    if (file.contains(QStringLiteral("session_hours"))) {
        bool ok = false;
        s.sessionHours = file.value(QStringLiteral("session_hours")).toInt(&ok);
        if (!ok || s.sessionHours < 1 || s.sessionHours > 24 * 30)
            return fail(QStringLiteral("session_hours"), QStringLiteral("expected 1 to 720"));
    }
    file.endGroup();
    file.beginGroup(QStringLiteral("broker"));
    // An empty or absent url leaves the broker host at its default, which means no live side.
    if (const QString url = file.value(QStringLiteral("url")).toString(); !url.isEmpty()) {
        if (const QString why = ApplyBroker(s.broker, url); !why.isEmpty())
            return fail(QStringLiteral("url"), why);
    }
    // These come from the file only; no command-line option sets them.
    s.broker.user = file.value(QStringLiteral("user")).toString();
    s.broker.password = file.value(QStringLiteral("password")).toString();
    s.broker.cafile = file.value(QStringLiteral("cafile")).toString();
    s.broker.prefix = file.value(QStringLiteral("prefix"), s.broker.prefix).toString();
    file.endGroup();
    return s;
}

std::optional<WebOptions> ParseWebOptions(const QStringList& args, const QString& defaultConfig,
                                          QString* error) {
    WebOptions o;
    QString config;
    bool configGiven = false;
    // First pass: the last --config wins in either spelling; a trailing --config with no value is
    // skipped here and reported by the second pass.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--config" && i + 1 < args.size()) {
            config = args[i + 1];
            configGiven = true;
        } else if (args[i].startsWith(QLatin1String("--config="))) {
            // mid(9) drops "--config="; "--config=" alone gives an empty path, which reads no
            // file, not even the default.
            config = args[i].mid(9);
            configGiven = true;
        }
    }
    // The default file is read only when it exists and no --config was given.
    if (!configGiven && QFileInfo::exists(defaultConfig)) config = defaultConfig;
    if (!config.isEmpty()) {
        const std::optional<WebSettings> read = ReadWebSettings(config, error);
        if (!read) return std::nullopt;
        o.settings = *read;
    }
    WebSettings& s = o.settings;
    // Second pass: "--port 9000 --config f" still ends with port 9000 even when f sets another.
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool inline_ = false;
        // Splits at the first '='; eq > 0 and the leading dashes keep short options whole.
        // Example: "--port=9000" becomes name "--port", value "9000".
        if (const qsizetype eq = name.indexOf(u'=');
            name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inline_ = true;
        }
        // Gives the inline value, else consumes the next argument by advancing i, so that value is
        // not read as an option next turn.
        auto take = [&]() -> std::optional<QString> {
            if (inline_) return value;
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        auto missing = [&] {
            *error = QStringLiteral("%1: a value is needed").arg(name);
            return std::nullopt;
        };
        if (name == u"--help" || name == u"-h")
            o.help = true;
        else if (name == u"--version")
            o.version = true;
        else if (name == u"--open")
            s.open = true;
        else if (name == u"--plain-http-anywhere")
            s.plainAnywhere = true;
        else if (name == u"--config") {
            // The path was used in the first pass; taking it here only steps over it.
            if (!take()) return missing();
        } else if (name == u"--listen") {
            const auto v = take();
            if (!v) return missing();
            s.listen = *v;
        } else if (name == u"--port") {
            const auto v = take();
            if (!v) return missing();
            if (!ParsePort(*v, &s.port)) {
                *error = QStringLiteral("--port '%1': expected 1 to 65535").arg(*v);
                return std::nullopt;
            }
        } else if (name == u"--central") {
            const auto v = take();
            if (!v) return missing();
            s.central = *v;
        } else if (name == u"--broker") {
            const auto v = take();
            if (!v) return missing();
            if (const QString why = ApplyBroker(s.broker, *v); !why.isEmpty()) {
                *error = QStringLiteral("--broker: %1").arg(why);
                return std::nullopt;
            }
        } else if (name == u"--prefix") {
            const auto v = take();
            if (!v) return missing();
            s.broker.prefix = *v;
        } else if (name == u"--tls-cert" || name == u"--tls-key") {
            const auto v = take();
            if (!v) return missing();
            (name == u"--tls-cert" ? s.tlsCert : s.tlsKey) = *v;
        } else {
            *error = QStringLiteral("unknown option %1 (drenavo-web --help)").arg(args[i]);
            return std::nullopt;
        }
    }
    return o;
}

// "localhost" matches only in that exact case; other host names give a null QHostAddress and count
// as not loopback.
bool IsLoopback(const QString& address) {
    if (address == u"localhost") return true;
    const QHostAddress a(address);
    return !a.isNull() && a.isLoopback();
}

QString ServeProblem(const WebSettings& s) {
    // Checked first because tls() looks only at the certificate, so a lone key would otherwise
    // pass as plain HTTP.
    if (s.tlsCert.isEmpty() != s.tlsKey.isEmpty())
        return QStringLiteral("TLS needs both a certificate (tls_cert) and its key (tls_key)");
    if (!s.tls() && !IsLoopback(s.listen) && !s.plainAnywhere)
        return QStringLiteral("listen %1 without TLS would send passwords and sessions in the "
                              "clear: give tls_cert and tls_key, or plain_http_anywhere=true "
                              "(--plain-http-anywhere) behind a proxy that adds TLS")
            .arg(s.listen);
    return {};
}

QString WebUsage() {
    return QStringLiteral(
        R"TXT(Usage: drenavo-web [--config FILE] [options]

Serves the lab's page: every station live from the broker, every run from the central store.

  --config FILE           settings file (default /etc/drenavo/web.conf when it exists)
  --listen ADDRESS        address to listen on (default 127.0.0.1)
  --port N                port (default 8080)
  --central CONNINFO      the central store (libpq conninfo or service=NAME) as the server's
                          own account, a member of drenavo_reader (drenavo_supervisor for stops)
  --broker URL            mqtt://host[:port] or mqtts://host[:port]; none: no live tiles
  --prefix P              the lab's topic prefix (default drenavo)
  --tls-cert FILE         PEM certificate; with --tls-key the page is served over HTTPS only
  --tls-key FILE          its PEM key
  --open                  no login: anyone who reaches the port sees everything (never stops)
  --plain-http-anywhere   allow plain HTTP on an address other than loopback
  --help, --version

The broker's account and password are read from the settings file only ([broker] user,
password). People log in with their PostgreSQL role and password.
)TXT");
}

} // namespace web
