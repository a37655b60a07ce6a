#pragma once

#include "platform/Problem.h"

#include <QString>

namespace platform {
class SettingsGroup;
}

namespace live {

// Where a station publishes its live state, and how it signs in. Read from the [lab] group of
// the settings file (and a few environment variables); the password comes only from there, so
// it never shows in a process list or a shell history. What cannot be used is a
// platform::Problem: a Fault whose todo names the setting or option to change.
struct BrokerSettings {
    QString host; // empty: no broker, the live side stays off
    int port = 1883;
    bool tls = false;
    QString user;
    QString password;
    QString cafile; // with TLS; empty trusts the system's certificate authorities
    int keepaliveS = 15;
    QString station; // the station's name, the lab's (lab::StationName); not read here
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
// and in notes. The problem's why is what is wanted ("a broker as mqtt://host[:port] or ..."),
// for the caller to put after the setting or option it came from; the text is never repeated.
platform::Result<BrokerUrl> ParseBrokerUrl(const QString& text);

// The broker's keys of the [lab] group and their environment variables, as
// followers::ReadLabSetup reads the group (once, with the station's and the central store's
// keys; the station's name is the lab's). The problem (a Fault naming the setting) says which
// value cannot be used; the broker then stays off.
platform::Result<BrokerSettings> ReadBrokerSettings(const platform::SettingsGroup& lab);
// Whether broker_password is in the settings file (not overridden by DRENAVO_BROKER_PASSWORD):
// the file should then be its owner's alone.
bool FileHoldsPassword(const platform::SettingsGroup& lab);

// Applies one command-line option (--broker, --broker-user, --cafile, --prefix,
// --station, --keepalive; --discovery and --remote-stop take no value). True when applied, false
// for an option not of the broker; the problem (a Fault: what is "--name", why "expected ...")
// when its value cannot be used.
platform::Result<bool> ApplyBrokerOption(BrokerSettings& s, const QString& name,
                                         const QString& value);
bool IsBrokerFlag(const QString& name);

// Whether the names the topics are built from can be used: the station (platform::IsStationName)
// and the prefixes must be usable as topic levels (no wildcards, no empty level, no NUL). With
// discovery on, the station name holds no '.': Home Assistant's node id cannot, and a name that
// had to be changed for it would publish where the broker's ACL rule for the station
// (homeassistant/+/drenavo_%u/#) does not reach.
platform::Status CheckTopicNames(const BrokerSettings& s);

// "no broker is set": a publisher or a watch started without a broker.
platform::Problem NoBroker();

// The options of the broker (address, account, prefix), and those of a station on it.
QString BrokerOptionsUsage();
QString StationOptionsUsage();

} // namespace live
