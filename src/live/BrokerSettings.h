#pragma once

#include <QString>
#include <optional>

namespace live {

// Where a station publishes its live state, and how it signs in. Read from the [lab] group of
// the settings file (and a few environment variables); the password comes only from there, so
// it never shows in a process list or a shell history.
struct BrokerSettings {
    QString host; // empty: no broker, the live side stays off
    int port = 1883;
    bool tls = false;
    QString user;
    QString password;
    QString cafile; // with TLS; empty trusts the system's certificate authorities
    int keepaliveS = 15;
    QString station; // the station's name, the lab's (lab::ReadStationName); not read here
    QString prefix = QStringLiteral("drenavo");
    bool discovery = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool remoteStop = false;

    bool enabled() const { return !host.isEmpty(); }
    // "mqtt://host:port" or "mqtts://host:port", for notes and errors; never the credentials.
    QString address() const;
};

struct BrokerUrl {
    QString host;
    int port = 1883;
    bool tls = false;
};

// "mqtt://host[:port]", "mqtts://host[:port]" or "host[:port]". An empty text gives an empty
// host (no broker). Credentials inside the URL are refused: they would end up on command lines
// and in notes. *error names what is wrong.
std::optional<BrokerUrl> ParseBrokerUrl(const QString& text, QString* error);

// The broker's keys of the settings file's [lab] group and the environment (the station's name
// is the lab's, read with the rest of [lab] by followers::ReadLabSetup). *error is set (and the
// result has no broker) when a value there cannot be used. *warning (when given) is set when the
// file holds the broker's password and other users than its owner can read it: said, and used all
// the same.
BrokerSettings ReadBrokerSettings(QString* error, QString* warning = nullptr);

// Applies one command-line option (--broker, --broker-user, --cafile, --prefix,
// --station, --keepalive; --discovery and --remote-stop take no value). Returns an empty text
// when accepted, else what the option wants; *known is false for an option not of the broker.
QString ApplyBrokerOption(BrokerSettings& s, const QString& name, const QString& value,
                          bool* known);
bool IsBrokerFlag(const QString& name);

// A station name is a topic level and a row value in the central store: 1 to 64 letters,
// digits, '.', '_' or '-', so it needs no quoting anywhere and holds no MQTT wildcard.
bool IsStationName(const QString& name);

// What is wrong with the names the topics are built from, or an empty text: the station and
// the prefixes must be usable as topic levels (no wildcards, no empty level, no NUL). With
// discovery on, the station name holds no '.': Home Assistant's node id cannot, and a name that
// had to be changed for it would publish where the broker's ACL rule for the station
// (homeassistant/+/drenavo_%u/#) does not reach.
QString CheckTopicNames(const BrokerSettings& s);

// The options of the broker (address, account, prefix), and those of a station on it.
QString BrokerOptionsUsage();
QString StationOptionsUsage();

} // namespace live
