#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

// Options of the commands that read the log: export, report and info.
struct LogOptions {
    QString dbPath; // --db; empty: the usual log
    QString output; // -o / --output; "-" for standard output (export as CSV only)
    QString format; // export: csv, xlsx or xls
    bool help = false;
    bool quiet = false; // --quiet: no progress line, even on a terminal
    bool check = false; // info --check: look through the whole file for damage

    // export --central --run ID: a run of the lab's central store (format pdf allowed too);
    // --central=CONNINFO names the store, else the settings' or libpq's defaults.
    bool central = false;
    QString centralConninfo;
    QString run;
    QString station; // --station: the run's station, where more than one holds its id
};

struct ParsedLog {
    std::optional<LogOptions> options;
    QString error;
};

// `command` is "export", "report" or "info" and decides which options it takes and needs.
// export's format, when not given, follows the output file's extension.
ParsedLog ParseLogOptions(const QString& command, const QStringList& args);

// Whether the output named is standard output ("-o -").
bool ToStandardOutput(const LogOptions& options);

QString ExportUsage();
QString ReportUsage();
QString InfoUsage();
QString MainUsage();

} // namespace cli
