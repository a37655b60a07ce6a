#pragma once

#include "live/BrokerSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

// What drenavo-web serves and where it reads from: its settings file (/etc/drenavo/web.conf, or
// the one --config names) and the command line over it.
namespace web {

struct WebSettings {
    QString listen = QStringLiteral("127.0.0.1");
    int port = 8080;
    QString central; // libpq conninfo or service of the server's own (reader) account
    QString tlsCert; // PEM; with tlsKey, the page is served over HTTPS only
    QString tlsKey;
    bool open = false; // no login: everyone who reaches the port sees everything, stops nothing
    bool plainAnywhere = false;  // plain HTTP on an address other than loopback, asked for
    live::BrokerSettings broker; // host empty: no live side
    int sessionHours = 12;

    bool tls() const { return !tlsCert.isEmpty(); }
};

struct WebOptions {
    WebSettings settings;
    bool help = false;
    bool version = false;
};

// The settings file's [web] and [broker] groups; *error says what cannot be used.
std::optional<WebSettings> ReadWebSettings(const QString& path, QString* error);

// The command line: --config FILE first (or the default file, when it exists), then the options
// over it. *error names the first option that cannot be followed.
std::optional<WebOptions> ParseWebOptions(const QStringList& args, const QString& defaultConfig,
                                          QString* error);

// Why these settings must not be served as they are (plain HTTP on an address others reach,
// without being told; a certificate without its key); empty when they may.
QString ServeProblem(const WebSettings& s);
// True for 127.0.0.0/8, ::1 and localhost.
bool IsLoopback(const QString& address);

QString WebUsage();

} // namespace web
