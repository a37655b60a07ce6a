#pragma once

#include "platform/Problem.h"
#include "run/Labels.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class SettingsGroup;
}

// Where a station of a lab keeps the record of its runs: its name and the lab's central
// PostgreSQL store. Taken from the [lab] group of the settings file and the environment as
// followers::ReadLabSetup reads them (once, with the broker's keys of the same group: src/live);
// `drenavo-cli run` options override them for one run. A value that cannot be used is a
// platform::Problem (a Fault whose todo names the setting or option to change).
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
QString StationName(const platform::SettingsGroup& lab);

// Whether the settings can be used; the problem names the setting and what is wrong with it.
platform::Status CheckSettings(const Settings& settings);

// The station key in `path` (one line, as drenavo-cli central init writes it). Refused when the
// file can be read by other users than its owner, as libpq refuses such a password file. The
// problem's todo names `setting` (where the path came from) unless the file's mode is to change.
platform::Result<QString> ReadKeyFile(const QString& path, const QString& setting);

// The labels runs carry unless a run sets others: label_device, label_cell, label_batch,
// label_operator, label_profile, label_cycle and label_note in [lab]. A value that cannot be used
// is left out, and `problem` names it; the others are used.
struct DefaultLabels {
    run::Labels labels;
    std::optional<platform::Problem> problem;
};
DefaultLabels ReadDefaultLabels(const platform::SettingsGroup& lab);

// station, central, central_key_file and central_require_sync from the [lab] group, each
// overridden by its environment variable (DRENAVO_STATION, DRENAVO_CENTRAL,
// DRENAVO_CENTRAL_KEY_FILE, DRENAVO_CENTRAL_REQUIRE_SYNC), checked; the key file read.
platform::Result<Settings> ReadSettings(const platform::SettingsGroup& lab);
// Whether the central store's password is in the settings file (in central, not overridden by
// DRENAVO_CENTRAL): the file should then be its owner's alone.
bool FileHoldsPassword(const platform::SettingsGroup& lab);

// The lab options of `drenavo-cli run` at args[*i] (--station NAME, --central CONNINFO,
// --central-key-file FILE, --no-central), a value given as "--name=value" or as the next argument.
// True (taken) leaves *i at the last argument it used; false (not a lab option) leaves it as it
// was. A conninfo holding a password is refused: a command line is seen by every user of the
// machine.
platform::Result<bool> TakeRunOption(const QStringList& args, qsizetype* i, Settings* settings);
// The lines run's usage text shows for them.
QString RunOptionsUsage();

} // namespace lab
