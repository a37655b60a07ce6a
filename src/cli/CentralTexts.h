#pragma once

#include "central/LabStatus.h"
#include "central/RunQueries.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The lab commands' pure pieces: their options and the texts they print. Numbers use '.'
// whatever the locale, so that scripts read them.
namespace cli {

// A moment typed on the command line: "2026-11-01" (local midnight), "2026-11-01 09:30",
// "2026-11-01T09:30:15", with "Z" or "+02:00" for another zone than the local one; or a span
// back from `now`: "90m", "36h", "7d". Nothing for anything else.
std::optional<QDateTime> ParseWhen(const QString& text, const QDateTime& now);

// "--central", "--central=CONNINFO" or "--central CONNINFO" at args[*i] (*i then moves past the
// value); the value, empty when none was given. Nothing when args[*i] is another option.
std::optional<QString> TakeCentralOption(const QStringList& args, qsizetype* i);

struct RunsOptions {
    QString conninfo;
    bool conninfoGiven = false;
    central::RunFilter filter;
    bool json = false;
    bool help = false;
};
struct ParsedRuns {
    std::optional<RunsOptions> options;
    QString error;
};
ParsedRuns ParseRunsOptions(const QStringList& args, const QDateTime& now);

struct StationLogin {
    QString name;
    QString role;    // a login role of its own; empty with a key file
    QString keyFile; // --key-file: the station proves itself with the key in this file
};

struct CentralInitOptions {
    QString conninfo;
    bool conninfoGiven = false;
    QList<StationLogin> stations;
    QStringList ingestRoles; // --ingest-role: login roles for the pooled ingest path
    bool help = false;
};
struct ParsedCentralInit {
    std::optional<CentralInitOptions> options;
    QString error;
};
ParsedCentralInit ParseCentralInitOptions(const QStringList& args);

struct CentralStatusOptions {
    QString conninfo;
    bool conninfoGiven = false;
    std::optional<qint64> staleMs; // --stale SPAN: fail when a station is quiet longer
    bool json = false;
    bool help = false;
};
struct ParsedCentralStatus {
    std::optional<CentralStatusOptions> options;
    QString error;
};
ParsedCentralStatus ParseCentralStatusOptions(const QStringList& args);

struct CentralResendOptions {
    QString conninfo; // --central: the store, else [lab] central of the settings
    bool conninfoGiven = false;
    QString keyFile; // --central-key-file: the station's key, else [lab] central_key_file
    QString dbPath;  // --db: the log, else the usual one
    QDateTime since;
    std::optional<QDateTime> until;
    bool help = false;
};
struct ParsedCentralResend {
    std::optional<CentralResendOptions> options;
    QString error;
};
ParsedCentralResend ParseCentralResendOptions(const QStringList& args, const QDateTime& now);

// The stations the status finds quiet for longer than staleMs (never uploaded counts too).
QStringList StaleStations(const central::LabStatus& status, qint64 staleMs);
QString StatusTable(const central::LabStatus& status, const std::optional<qint64>& staleMs);
QString StatusJson(const central::LabStatus& status, const std::optional<qint64>& staleMs);

// How long a run lasted: to its end, else to its last reading, else nothing.
std::optional<qint64> RunDurationMs(const central::RunListing& run);

// One line per run under a heading; the start in local time.
QString RunsTable(const QList<central::RunListing>& runs);
// A JSON array: id, station, started and ended (ISO 8601 UTC, null while open), durationS,
// endReason, ah, wh, readings.
QString RunsJson(const QList<central::RunListing>& runs);

QString RunsUsage();
QString CentralUsage();

} // namespace cli
