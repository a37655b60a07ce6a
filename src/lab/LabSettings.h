#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where a station of a lab keeps the record of its runs: its name and the lab's central
// PostgreSQL store. Read from the [lab] group of the settings file and the environment;
// `drenavo-cli run` options override them for one run. (The broker of live state has its own
// settings in the same group: src/live.)
namespace lab {

struct Settings {
    QString station; // station; the host name when not set
    QString central; // central: a libpq conninfo ("service=lab", "host=db dbname=lab") or
                     // URI; empty: no central store

    bool HasCentral() const { return !central.isEmpty(); }
};

// The host name as a station name: characters a topic level or a role name cannot hold
// become '-'.
QString DefaultStationName();

// Empty when the settings can be used; otherwise one line naming the setting and what is wrong
// with it.
QString CheckSettings(const Settings& settings);

struct ReadResult {
    std::optional<Settings> settings;
    QString error;
};
// station and central from the [lab] group of the settings file, each overridden by its
// environment variable (DRENAVO_STATION, DRENAVO_CENTRAL), checked.
ReadResult ReadSettings();

// The lab options of `drenavo-cli run` at args[*i] (--station NAME, --central CONNINFO,
// --no-central), a value given as "--name=value" or as the next argument. Taken leaves *i at
// the last argument it used; NotMine leaves it as it was. A conninfo holding a password is Bad:
// a command line is seen by every user of the machine.
enum class Option { NotMine, Taken, Bad };
Option TakeRunOption(const QStringList& args, qsizetype* i, Settings* settings, QString* error);
// The lines run's usage text shows for them.
QString RunOptionsUsage();

} // namespace lab
