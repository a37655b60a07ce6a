#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where a station of a lab sends what it measures: its name, the central PostgreSQL store of
// every run, and the MQTT broker of live state. Read from the [lab] group of the settings file
// and the environment; `drenavo-cli run` options override them for one run.
namespace lab {

struct Settings {
    QString station;        // station; the host name when not set
    QString central;        // central: a libpq conninfo ("service=lab", "host=db dbname=lab")
                            // or URI; empty: no central store
    QString broker;         // broker: mqtt://host[:port] or mqtts://host[:port]; empty: no broker
    QString brokerUser;     // broker_user
    QString brokerPassword; // broker_password; from the file or DRENAVO_BROKER_PASSWORD only
    QString cafile;         // cafile: CA certificates for mqtts://
    QString prefix = QStringLiteral("drenavo"); // prefix of the station's topics
    bool discovery = false;                     // discovery: Home Assistant MQTT discovery
    bool remoteStop = false;                    // remote_stop: obey "off" on .../command

    bool HasCentral() const { return !central.isEmpty(); }
    bool HasBroker() const { return !broker.isEmpty(); }
};

// A broker URL taken apart. mqtt:// (or tcp://) is plain, mqtts:// (or ssl://) TLS; the port
// defaults to 1883 and 8883.
struct BrokerAddress {
    QString host;
    int port = 1883;
    bool tls = false;
};
std::optional<BrokerAddress> ParseBrokerUrl(const QString& url);

// The host name as a station name: characters a topic level or a role name cannot hold
// become '-'.
QString DefaultStationName();

// Empty when the settings can be used together; otherwise one line naming the setting and
// what is wrong with it.
QString CheckSettings(const Settings& settings);

struct ReadResult {
    std::optional<Settings> settings;
    QString error;
};
// The [lab] group of the settings file, each key overridden by its environment variable
// (DRENAVO_STATION, DRENAVO_CENTRAL, DRENAVO_BROKER, DRENAVO_BROKER_USER,
// DRENAVO_BROKER_PASSWORD, DRENAVO_BROKER_CAFILE, DRENAVO_LAB_PREFIX, DRENAVO_LAB_DISCOVERY,
// DRENAVO_REMOTE_STOP), checked.
ReadResult ReadSettings();

// The lab options of `drenavo-cli run` at args[*i], a value given as "--name=value" or as the
// next argument. Taken leaves *i at the last argument it used; NotMine leaves it as it was.
enum class Option { NotMine, Taken, Bad };
Option TakeRunOption(const QStringList& args, qsizetype* i, Settings* settings, QString* error);
// The lines run's usage text shows for them.
QString RunOptionsUsage();

} // namespace lab
