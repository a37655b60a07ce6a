#pragma once

#include "run/Labels.h"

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
    // central_key_file: the station's key, for a store reached through a pooler as the shared
    // ingest role; empty: the station connects as a role of its own. The key is read from it
    // at once and never shown.
    QString centralKeyFile;
    QString centralKey;
    // central_require_sync: a batch counts as sent only once a synchronous standby has it, so
    // that a failover of the store cannot lose it; a store that does not replicate
    // synchronously is said, and the station keeps its batches until it does.
    bool requireSync = false;

    bool HasCentral() const { return !central.isEmpty(); }
};

// The host name as a station name: characters a topic level or a role name cannot hold
// become '-'.
QString DefaultStationName();
// The station's name, the central store's and the broker's alike: DRENAVO_STATION, else station
// in [lab], else DefaultStationName(). Not checked (CheckSettings does).
QString ReadStationName();

// Empty when the settings can be used; otherwise one line naming the setting and what is wrong
// with it.
QString CheckSettings(const Settings& settings);

// The station key in `path` (one line, as drenavo-cli central init writes it). Refused when the
// file can be read by other users than its owner, as libpq refuses such a password file.
std::optional<QString> ReadKeyFile(const QString& path, QString* error);

// The labels runs carry unless a run sets others: label_device, label_cell, label_batch,
// label_operator, label_profile, label_cycle and label_note in [lab]. *error names a value that
// cannot be used (it is left out).
run::Labels ReadDefaultLabels(QString* error);

struct ReadResult {
    std::optional<Settings> settings;
    QString error;
    // Set when the settings file holds the store's password (in central) and other users can
    // read it: said, and used all the same.
    QString warning;
};
// station, central, central_key_file and central_require_sync from the [lab] group of the
// settings file, each overridden by its environment variable (DRENAVO_STATION,
// DRENAVO_CENTRAL, DRENAVO_CENTRAL_KEY_FILE, DRENAVO_CENTRAL_REQUIRE_SYNC), checked.
ReadResult ReadSettings();

// The lab options of `drenavo-cli run` at args[*i] (--station NAME, --central CONNINFO,
// --central-key-file FILE, --no-central), a value given as "--name=value" or as the next argument.
// Taken leaves *i at the last argument it used; NotMine leaves it as it was. A conninfo holding a
// password is Bad: a command line is seen by every user of the machine.
enum class Option { NotMine, Taken, Bad };
Option TakeRunOption(const QStringList& args, qsizetype* i, Settings* settings, QString* error);
// The lines run's usage text shows for them.
QString RunOptionsUsage();

} // namespace lab
