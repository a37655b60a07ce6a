/*
 * Parses the options of export, report and info into LogOptions, then checks how they combine.
 * Which options are accepted depends on the command: --quiet and -o only for the writing commands,
 * --check only for info, and --central, --format, --run and --station only for export. The rest of
 * the file holds the usage texts these commands print.
 */
#include "cli/LogOptions.h"

#include "cli/CentralTexts.h"
#include "cli/OptionValue.h"

#include <QFileInfo>

namespace cli {

namespace {
// Formats export accepts for the log. pdf is allowed only for a run from the central store.
const QStringList kFormats = {QStringLiteral("csv"), QStringLiteral("xlsx"), QStringLiteral("xls")};
}

ParsedLog ParseLogOptions(const QString& command, const QStringList& args) {
    LogOptions o;
    const bool exporting = command == QLatin1String("export");
    const bool writes = exporting || command == QLatin1String("report");
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (writes && (arg == QLatin1String("--quiet") || arg == QLatin1String("-q"))) {
            o.quiet = true;
            continue;
        }
        if (command == QLatin1String("info") && arg == QLatin1String("--check")) {
            o.check = true;
            continue;
        }
        // --central is tried before the generic value taking, so "--central CONNINFO" consumes its
        // value. A bare --central leaves centralConninfo empty. For other commands the ternary
        // gives nullopt and the option falls through to be reported as unknown.
        if (const auto c = exporting ? TakeCentralOption(args, &i) : std::nullopt) {
            o.central = true;
            o.centralConninfo = *c;
            continue;
        }
        QString value;
        // TakeOptionValue takes arg by pointer and may rewrite it, so the option name is compared
        // after this call. Whether the value comes as "--db=PATH" or "--db PATH" is up to
        // TakeOptionValue.
        const bool hasValue = TakeOptionValue(args, &i, &arg, &value);
        QString* target = nullptr;
        if (arg == QLatin1String("--db"))
            target = &o.dbPath;
        else if (writes && (arg == QLatin1String("-o") || arg == QLatin1String("--output")))
            target = &o.output;
        else if (exporting && arg == QLatin1String("--format"))
            target = &o.format;
        else if (exporting && arg == QLatin1String("--run"))
            target = &o.run;
        else if (exporting && arg == QLatin1String("--station"))
            target = &o.station;
        // An option accepted by another command, such as --format on report, is reported as
        // unknown here.
        if (target == nullptr) return {std::nullopt, QStringLiteral("unknown option %1").arg(arg)};
        if (!hasValue || value.isEmpty())
            return {std::nullopt, QStringLiteral("%1 needs a value").arg(arg)};
        *target = value;
    }
    // --help returns before the checks below, so "export --help" needs no -o.
    if (o.help) return {o, {}};
    if (writes && o.output.isEmpty())
        return {std::nullopt, QStringLiteral("name the file to write with -o FILE")};
    // --central and --run must come together. For example, --run 7 alone gives false on the left
    // and true on the right, and fails.
    if (o.central != !o.run.isEmpty())
        return {std::nullopt, QStringLiteral("--central and --run ID go together")};
    if (!o.station.isEmpty() && !o.central)
        return {std::nullopt, QStringLiteral("--station goes with --central --run ID")};
    if (o.central && !o.dbPath.isEmpty())
        return {std::nullopt, QStringLiteral("--central and --db exclude each other")};
    // Standard output is allowed only for the log's own CSV. An unnamed format becomes csv here,
    // before the suffix rule below, since "-" has no suffix.
    if (ToStandardOutput(o)) {
        // A pipe takes a stream: CSV is one, a workbook or a PDF is a file put together whole.
        if (!exporting || o.central)
            return {std::nullopt, QStringLiteral("-o - writes the log's CSV only; name a file "
                                                 "with -o FILE")};
        if (o.format.isEmpty()) o.format = QStringLiteral("csv");
        if (o.format != QLatin1String("csv"))
            return {std::nullopt,
                    QStringLiteral("-o - writes CSV only, not %1; name a file with -o FILE")
                        .arg(o.format)};
    }
    if (exporting) {
        // The format follows the output's lowercased suffix: "out.XLSX" gives xlsx. A file with no
        // suffix gives an empty format, which fails the list check.
        if (o.format.isEmpty()) o.format = QFileInfo(o.output).suffix().toLower();
        // pdf skips the list check only for a central run. From the log it fails as an unknown
        // format.
        if (o.central && o.format == QLatin1String("pdf")) return {o, {}};
        if (!kFormats.contains(o.format))
            return {std::nullopt,
                    QStringLiteral("--format '%1': expected csv, xlsx or xls").arg(o.format)};
    }
    return {o, {}};
}

// Only the exact text "-" means standard output.
bool ToStandardOutput(const LogOptions& options) {
    return options.output == QLatin1String("-");
}

// A raw string literal, printed exactly as written; the central part of the text describes the
// options checked in ParseLogOptions.
QString ExportUsage() {
    return QStringLiteral(
        R"(Usage: drenavo-cli export [--format csv|xlsx|xls] -o FILE [--db PATH] [--quiet]
Writes every reading of the log to FILE as the records window exports it. The format follows
FILE's extension unless --format names it. The file is written whole or not at all. CSV and
XLSX give the readings as numbers and the dates as dates (CSV: ISO 8601 with the UTC offset);
.xls gives them as the log's texts. -o - writes CSV to standard output, for a pipe
(drenavo-cli export -o - | gzip > readings.csv.gz).

On a terminal a line on standard error shows the progress: rows done, rows a second and the
time left. It is not shown when standard error is no terminal, nor with --quiet.

  --format F   csv, xlsx or xls
  -o FILE      the file to write; - for CSV on standard output
  --db PATH    read this log instead of the usual one
  -q, --quiet  no progress line
  --help       this text

From the lab's central store (see drenavo-cli runs), also as the readings report in PDF:
  drenavo-cli export --central[=CONNINFO] --run ID [--station NAME] [--format csv|xlsx|xls|pdf]
                     -o FILE
A run is its station's: where two stations hold the same id, --station names the one to write.
A CSV file starts with the run's id, station, times, end and labels, then an empty line.
)");
}

// report takes no --format: ParseLogOptions never checks its output's suffix, whatever the file is
// named.
QString ReportUsage() {
    return QStringLiteral(R"(Usage: drenavo-cli report -o FILE.pdf [--db PATH] [--quiet]
Writes the readings report of the log, as the records window prints it, to a PDF file (A4)
titled "Drenavo readings <first date> - <last date>". On a terminal a line on standard error
shows the progress, as for export.

  -o FILE      the PDF file to write
  --db PATH    read this log instead of the usual one
  -q, --quiet  no progress line
  --help       this text
)");
}

// --check is what sets wholeCheck for ReadLogFacts.
QString InfoUsage() {
    return QStringLiteral(R"(Usage: drenavo-cli info [--db PATH] [--check]
Tells the log's path, its number of rows, the dates of its first and last rows and its size.
Fails on a log whose readings or the pages its next rows go to are damaged.

  --db PATH    look at this log instead of the usual one
  --check      also look through every page of the file for damage (seconds on a long log)
  --help       this text
)");
}

// The command list shown when no command, or an unknown one, is given.
QString MainUsage() {
    return QStringLiteral(R"(Usage: drenavo-cli COMMAND [options]
The electronic load and its log from the command line, without a display.

Commands:
  run       poll the load unattended until a duration, the minimum-voltage stop, a signal
            or a silent line ends the run; log, tally Ah and Wh, write CSV
  off       turn the load's input off and hand it back to its panel, then end
  export    write the log as CSV, XLSX or XLS
  report    write the readings report as PDF
  info      tell the log's path, rows, first and last date and size
  lab       every station of the lab live from the MQTT broker, as a table or JSON
  runs      list the runs of a lab's stations from its central store
  central   the lab's central store: make or update it (init), see its state (status),
            send it a span of this station's log again (resend)

drenavo-cli COMMAND --help tells a command's options. See also drenavo-cli(1).
)");
}

} // namespace cli
