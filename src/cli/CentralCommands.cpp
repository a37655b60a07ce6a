/*
 * Implements the central subcommands init, status and resend, the runs listing, and the export of
 * one run held in the central store. The commands share one shape: parse the options, where a bad
 * command line exits 2, find a conninfo through CentralConninfo, open a Connection through
 * Connect, call one central or lab function and print its result; most failures after that exit 1
 * through Fail, and status exits 3 for a quiet station. WriteCentralExport resolves a run id to
 * one station's run, checks its reading count against the format's row limit, then hands
 * CentralRows to the PDF, XLS, CSV or XLSX writer, which pulls readings page by page from
 * RunReadings.
 */
#include "cli/CentralCommands.h"

#include "central/Connection.h"
#include "central/Conninfo.h"
#include "central/LabStatus.h"
#include "central/Migration.h"
#include "central/RunQueries.h"
#include "cli/CentralTexts.h"
#include "cli/Duration.h"
#include "cli/LogOutput.h"
#include "followers/LabSetup.h"
#include "lab/LabSettings.h"
#include "lab/Resend.h"
#include "platform/DateTimeText.h"
#include "platform/Problem.h"
#include "records/ExportKinds.h"
#include "records/GridExport.h"
#include "records/LogColumns.h"
#include "records/ReadingsReport.h"
#include "records/SheetExport.h"
#include "run/ReadingLog.h"
#include "store/DataModdulADO.h"
#include "store/OpenProblem.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace cli {

namespace {

// Writes where: what as one line to stderr and gives exit status 1.
int Fail(const QString& where, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(where), qPrintable(what));
    return 1;
}

// A command line that cannot be followed: status 2, as drenavo-cli's other commands.
int Usage(const QString& where, const QString& what) {
    Fail(where, what);
    return 2;
}

// The connection to use: the one named on the command line, else [lab] central of the settings,
// else libpq's own defaults (PGHOST, PGSERVICE, ...). Refused when it holds a password, which a
// command line must not.
std::optional<QString> CentralConninfo(const QString& named, bool namedOnCommandLine,
                                       QString* error) {
    // An empty --central counts as not given and falls back to the settings. A named conninfo is
    // checked for a password before anything else about it, so the message about passwords wins
    // over any other problem.
    if (namedOnCommandLine && !named.isEmpty()) {
        if (central::ConninfoHasPassword(named)) {
            *error = QStringLiteral("--central: a password is never given on the command line; "
                                    "use PGPASSFILE (~/.pgpass) or a service file");
            return std::nullopt;
        }
        if (const QString why = central::ConninfoProblem(named); !why.isEmpty()) {
            *error = QStringLiteral("--central: %1").arg(why);
            return std::nullopt;
        }
        return named;
    }
    // The settings' value may be empty, which leaves libpq to its defaults; a settings file that
    // cannot be read is an error, told as one line.
    const followers::LabSetup lab = followers::ReadLabSetup(followers::Reader::Watcher);
    if (!lab.central) {
        *error = platform::Line(lab.central.problem());
        return std::nullopt;
    }
    return lab.central->central;
}

bool Connect(central::Connection& c, const QString& conninfo, QString* error) {
    // 15000 is the connect timeout in ms, as the uploader passes its connectTimeoutMs; the reason
    // is simplified to one line, and the description of the conninfo names the store.
    const platform::Status open = c.Open(conninfo, QStringLiteral("drenavo-cli"), 15000);
    if (open) return true;
    *error = QStringLiteral("cannot reach the central store (%1): %2")
                 .arg(central::DescribeConninfo(conninfo), open.problem().why.simplified());
    return false;
}

// A central reading as the log holds it: the raw fields the load sent, and from them the same
// texts the window shows and logs.
frames::ReplyFields RawOf(const central::ReadingRow& r) {
    // The stored floats scaled back to the load's integer units and rounded to nearest: 1.234 A
    // gives 1234, 3.3 V gives 3300 and 12.5 W gives 125, which TextsOf then turns into the log's
    // texts.
    return {std::uint16_t(std::llround(r.amps * 1000)), std::int32_t(std::llround(r.volts * 1000)),
            std::uint16_t(std::llround(r.watts * 10))};
}

// The log's columns (ID, VolVal, CurVal, PowVal, TestDate) over a central run's readings: the
// ID is the reading's sequence number, the date the local time it was taken.
// A reading that cannot be fetched (the store went away during the export) stops the writers
// of the export files by an exception of this file's own (they give up the file they were
// writing); the report's pages take their texts without one, so the problem is kept for the
// command to tell.
class CentralRows : public records::RowSource {
public:
    // count comes from RunReadings::Count before the export, so RowCount never asks the store.
    CentralRows(central::RunReadings& readings, std::int64_t count)
        : readings_(readings), count_(count) {}
    static QStringList Columns() {
        return {QStringLiteral("ID"), QStringLiteral("VolVal"), QStringLiteral("CurVal"),
                QStringLiteral("PowVal"), QStringLiteral("TestDate")};
    }
    int RowCount() const override { return int(count_); }
    // Once a reading failed, every later call throws at once without asking the store again. Field
    // 0 is the ID, 4 the TestDate in local time, and 1 to 3 VolVal, CurVal and PowVal. The writers
    // ask for rows front to back, which keeps RunReadings at one fetch per page; a row asked for
    // out of order refetches from the front.
    QVariant Value(int row, int field) const {
        if (problem_) throw std::runtime_error(problem_->why.toStdString());
        const platform::Result<central::ReadingRow> read = readings_.At(row);
        if (!read) {
            problem_ = read.problem();
            throw std::runtime_error(problem_->why.toStdString());
        }
        const central::ReadingRow& r = *read;
        if (field == 0) return qlonglong(r.seq);
        if (field == 4) return platform::DateTimeText(r.atUtc.toLocalTime());
        const run::ReadingTexts t = run::TextsOf(RawOf(r));
        return field == 1 ? t.voltage : field == 2 ? t.current : t.power;
    }
    QString Text(int row, const QString& field) const override {
        try {
            // The report's path: a failed reading becomes an empty text and stays in Problem for
            // the command to tell.
            return Value(row, int(Columns().indexOf(field))).toString();
        } catch (const std::exception&) {
            return {};
        }
    }
    // Why a reading could not be read; none while all were.
    const std::optional<platform::Problem>& Problem() const { return problem_; }

private:
    central::RunReadings& readings_;
    std::int64_t count_;
    // mutable because Value and Text are const yet keep the first failure.
    mutable std::optional<platform::Problem> problem_;
};

} // namespace

bool NeedsFonts(int argc, char** argv) {
    // argv[1] is the command; report always prints pages, and export does when any later argument,
    // compared in lower case, is pdf, --format=pdf or a name ending in .pdf, so export out.PDF
    // needs fonts too.
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "report") return true;
    if (command != "export") return false;
    for (int i = 2; i < argc; ++i) {
        const QByteArray a = QByteArray(argv[i]).toLower();
        if (a == "pdf" || a == "--format=pdf" || a.endsWith(".pdf")) return true;
    }
    return false;
}

namespace {

// The station's key: read from FILE, or made and written there (mode 600, never over a file).
bool KeyFor(const StationLogin& s, QString* key, QString* error) {
    // An existing file is read and its key kept as it is; nothing is written over it.
    if (QFileInfo::exists(s.keyFile)) {
        const auto read = lab::ReadKeyFile(s.keyFile, QStringLiteral("--key-file"));
        if (!read) {
            *error = platform::Line(read.problem());
            return false;
        }
        *key = *read;
        return true;
    }
    *key = central::NewStationKey();
    const QByteArray path = QFile::encodeName(s.keyFile);
    // O_EXCL makes the create fail if the file appeared since the exists check, so a key is never
    // written over one; mode 0600, narrowed further by the umask.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("--key-file %1: %2")
                     .arg(s.keyFile, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray line = key->toLatin1() + '\n';
    // A short write counts as a failure too; the file is then removed so that a later run does not
    // read a partial key.
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *error = QStringLiteral("--key-file %1: cannot write it").arg(s.keyFile);
        QFile::remove(s.keyFile);
        return false;
    }
    return true;
}

// Steps run in order: schema migration, ingest roles, then stations; the first failure ends the
// command with status 1, leaving earlier steps done. A conninfo named on the command line that is
// refused is a usage error (2), one from the settings a failure (1).
int InitCommand(const QString& where, const QStringList& args) {
    const ParsedCentralInit parsed = ParseCentralInitOptions(args);
    if (!parsed.options) return Usage(where, parsed.error);
    const CentralInitOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(qPrintable(CentralUsage()), stdout);
        return 0;
    }
    QString error;
    const auto conninfo = CentralConninfo(o.conninfo, o.conninfoGiven, &error);
    if (!conninfo) return o.conninfoGiven ? Usage(where, error) : Fail(where, error);
    central::Connection c;
    if (!Connect(c, *conninfo, &error)) return Fail(where, error);
    const auto migrated = central::Migrate(c);
    if (!migrated) return Fail(where, migrated.problem().why);
    const central::MigrationReport& report = *migrated;
    // Each applied step is printed on its own indented line; with none applied, only the current
    // version is printed.
    if (report.applied.isEmpty())
        std::printf("schema at version %d already\n", report.to);
    else
        std::printf("schema version %d -> %d:\n  %s\n", report.from, report.to,
                    qPrintable(report.applied.join(QStringLiteral("\n  "))));
    for (const QString& role : o.ingestRoles) {
        if (const platform::Status added = central::AddIngestRole(c, role); !added)
            return Fail(where, added.problem().why);
        std::printf("role %s connects stations with a key (through a pooler)\n", qPrintable(role));
    }
    for (const StationLogin& s : o.stations) {
        // A station without a key file logs in as a role of its own; one with a key file gets its
        // key, read from or made in that file, set in the store.
        if (s.keyFile.isEmpty()) {
            if (const platform::Status added = central::AddStation(c, s.name, s.role); !added)
                return Fail(where, added.problem().why);
            std::printf("station %s logs in as role %s\n", qPrintable(s.name), qPrintable(s.role));
            continue;
        }
        QString key;
        if (!KeyFor(s, &key, &error)) return Fail(where, error);
        if (const platform::Status set = central::SetStationKey(c, s.name, key); !set)
            return Fail(where, set.problem().why);
        std::printf("station %s proves itself with the key in %s\n", qPrintable(s.name),
                    qPrintable(s.keyFile));
    }
    return 0;
}

int StatusCommand(const QString& where, const QStringList& args) {
    const ParsedCentralStatus parsed = ParseCentralStatusOptions(args);
    if (!parsed.options) return Usage(where, parsed.error);
    const CentralStatusOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(qPrintable(CentralUsage()), stdout);
        return 0;
    }
    QString error;
    const auto conninfo = CentralConninfo(o.conninfo, o.conninfoGiven, &error);
    if (!conninfo) return o.conninfoGiven ? Usage(where, error) : Fail(where, error);
    central::Connection c;
    if (!Connect(c, *conninfo, &error)) return Fail(where, error);
    const auto read = central::ReadLabStatus(c);
    if (!read) return Fail(where, read.problem().why);
    const central::LabStatus& status = *read;
    std::fputs(qPrintable(o.json ? StatusJson(status, o.staleMs) : StatusTable(status, o.staleMs)),
               stdout);
    // Flushed before the warning on stderr, so the table comes first when both go to one terminal.
    std::fflush(stdout);
    // Without a stale limit the status succeeds once printed; with one, any station quiet longer
    // than it turns the exit status to 3 after the output.
    if (!o.staleMs) return 0;
    const QStringList quiet = StaleStations(status, *o.staleMs);
    if (quiet.isEmpty()) return 0;
    std::fprintf(stderr, "%s: no upload for more than %s from %s\n", qPrintable(where),
                 qPrintable(ElapsedText(std::chrono::milliseconds(*o.staleMs))),
                 qPrintable(quiet.join(QStringLiteral(", "))));
    return 3;
}

int ResendCommand(const QString& where, const QStringList& args) {
    const ParsedCentralResend parsed =
        ParseCentralResendOptions(args, QDateTime::currentDateTime());
    if (!parsed.options) return Usage(where, parsed.error);
    const CentralResendOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(qPrintable(CentralUsage()), stdout);
        return 0;
    }
    // Starts from the settings, which must be readable even when --central names the store; the
    // command line then replaces only the conninfo, and a key file replaces the key and its file.
    const followers::LabSetup lab = followers::ReadLabSetup(followers::Reader::Watcher);
    if (!lab.central) return Fail(where, platform::Line(lab.central.problem()));
    lab::Settings settings = *lab.central;
    QString error;
    if (o.conninfoGiven && !o.conninfo.isEmpty()) {
        const auto named = CentralConninfo(o.conninfo, true, &error);
        if (!named) return Usage(where, error);
        settings.central = *named;
    }
    if (!o.keyFile.isEmpty()) {
        const auto key = lab::ReadKeyFile(o.keyFile, QStringLiteral("--central-key-file"));
        if (!key) return Fail(where, platform::Line(key.problem()));
        settings.centralKeyFile = o.keyFile;
        settings.centralKey = *key;
    }
    if (!settings.HasCentral())
        return Fail(where, QStringLiteral("no central store: name it with --central or central "
                                          "in [lab] of the settings file"));
    // Set before DatabasePath is read, so a path on the command line picks the log.
    if (!o.dbPath.isEmpty()) TDataModdulADO::SetDatabaseFile(o.dbPath);
    // Never a new log made here for want of one.
    const QString log = TDataModdulADO::DatabasePath();
    if (!QFileInfo::exists(log))
        return Fail(where,
                    QStringLiteral("no log at %1: %2").arg(log, store::MissingLogAdvice(log)));
    const platform::Result<lab::ResendReport> resent =
        lab::Resend(settings, lab::ProgramLog(), o.since, o.until);
    if (!resent) return Fail(where, platform::Line(resent.problem()));
    const lab::ResendReport& report = *resent;
    auto local = [](const QDateTime& t) {
        return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const QString span =
        QStringLiteral("from %1 to %2")
            .arg(local(o.since), o.until ? local(*o.until) : QStringLiteral("the last one"));
    // Nothing is sent when the log holds no run, reading or event in the span; the span ends at
    // the last one when no --until was given.
    const QString line =
        report.runs == 0 && report.readings == 0 && report.events == 0
            ? QStringLiteral("the log %1 holds nothing taken %2: nothing sent\n").arg(log, span)
            : QStringLiteral("sent %1 readings and %2 events of %3 runs (stations: %4) taken %5, "
                             "in %6 batches, to %7; the store keeps each once\n")
                  .arg(report.readings)
                  .arg(report.events)
                  .arg(report.runs)
                  .arg(report.stations.join(QStringLiteral(", ")), span)
                  .arg(report.batches)
                  .arg(central::DescribeConninfo(settings.central));
    std::fputs(qPrintable(line), stdout);
    return 0;
}

} // namespace

int CentralCommand(const QStringList& args) {
    // where grows with the subcommand, e.g. drenavo-cli central init, so each message names the
    // command that failed.
    const QString where = QStringLiteral("drenavo-cli central");
    if (args.isEmpty())
        return Usage(where,
                     QStringLiteral("name a command: init, status or resend (drenavo-cli central "
                                    "--help)"));
    if (args[0] == u"--help" || args[0] == u"-h") {
        std::fputs(qPrintable(CentralUsage()), stdout);
        return 0;
    }
    if (args[0] == u"init") return InitCommand(where + QStringLiteral(" init"), args.mid(1));
    if (args[0] == u"status") return StatusCommand(where + QStringLiteral(" status"), args.mid(1));
    if (args[0] == u"resend") return ResendCommand(where + QStringLiteral(" resend"), args.mid(1));
    // An unknown subcommand is a usage error, status 2.
    return Usage(where,
                 QStringLiteral("unknown command %1 (drenavo-cli central --help)").arg(args[0]));
}

int RunsCommand(const QStringList& args) {
    const QString where = QStringLiteral("drenavo-cli runs");
    const ParsedRuns parsed = ParseRunsOptions(args, QDateTime::currentDateTime());
    if (!parsed.options) return Usage(where, parsed.error);
    const RunsOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(qPrintable(RunsUsage()), stdout);
        return 0;
    }
    QString error;
    const auto conninfo = CentralConninfo(o.conninfo, o.conninfoGiven, &error);
    if (!conninfo) return o.conninfoGiven ? Usage(where, error) : Fail(where, error);
    central::Connection c;
    if (!Connect(c, *conninfo, &error)) return Fail(where, error);
    // The filter goes to the store as parsed; the runs come oldest first, as JSON or as a table.
    const auto runs = central::ListRuns(c, o.filter);
    if (!runs) return Fail(where, runs.problem().why);
    std::fputs(qPrintable(o.json ? RunsJson(*runs) : RunsTable(*runs)), stdout);
    return 0;
}

bool WriteCentralExport(const LogOptions& options, QString* error) {
    // QUuid gives the null id for text it cannot parse, which is refused here.
    const QUuid id(options.run);
    if (id.isNull()) {
        *error = QStringLiteral("--run '%1': expected a run id as drenavo-cli runs lists it")
                     .arg(options.run);
        return false;
    }
    // Handled as if named on the command line, so a password in it is refused and an empty one
    // falls back to the settings.
    const auto conninfo = CentralConninfo(options.centralConninfo, true, error);
    if (!conninfo) return false;
    central::Connection c;
    if (!Connect(c, *conninfo, error)) return false;
    const auto find = central::FindRuns(c, options.station, id);
    if (!find) {
        *error = find.problem().why;
        return false;
    }
    const QList<central::RunListing>& found = *find;
    if (found.isEmpty()) {
        *error = options.station.isEmpty()
                     ? QStringLiteral("the central store has no run %1").arg(options.run)
                     : QStringLiteral("the central store has no run %1 of station %2")
                           .arg(options.run, options.station);
        return false;
    }
    // Without --station, a run id held by two stations is ambiguous, and the export stops rather
    // than pick one.
    if (found.size() > 1) {
        QStringList stations;
        for (const central::RunListing& r : found)
            stations << r.station;
        *error = QStringLiteral("stations %1 each hold a run %2: name one with --station")
                     .arg(stations.join(QStringLiteral(", ")), options.run);
        return false;
    }
    const central::RunListing& run = found.first();
    central::RunReadings readings(c, run.station, id);
    const auto counted = readings.Count();
    if (!counted) {
        *error = counted.problem().why;
        return false;
    }
    const std::int64_t count = *counted;
    const bool xls = options.format == QLatin1String("xls");
    // Checked before any file is written: xls and xlsx have their own row limits, and the other
    // formats are held to INT32_MAX because RowCount is an int.
    const std::int64_t most = xls                                       ? records::MaxExportRows
                              : options.format == QLatin1String("xlsx") ? records::MaxXlsxRows
                                                                        : INT32_MAX;
    if (count > most) {
        *error = QStringLiteral("the run holds %1 readings, more than a .%2 file holds (%3); use "
                                "--format csv")
                     .arg(count)
                     .arg(options.format)
                     .arg(most);
        return false;
    }
    // The texts are made here as the log's are now: '.' whatever the locale, dates in C form.
    const QLocale hint = QLocale::c();
    try {
        const CentralRows rows(readings, count);
        if (options.format == QLatin1String("pdf")) {
            const records::BandedReport report = MakeReadingsReport();
            // report.Render reads rows through Text, which swallows failures, so the PDF may be
            // written whole with empty rows after a failed reading.
            const bool written = WritePdf(
                options.output, QString(),
                [&](QPdfWriter& pdf) { return report.Render(pdf, rows); }, error);
            // Pages with empty rows from the failed reading on are no report of the run.
            if (!rows.Problem()) return written;
            // The file is removed and the kept problem reported instead of the writer's result.
            QFile::remove(options.output);
            *error = QStringLiteral("cannot write %1: %2").arg(options.output, rows.Problem()->why);
            return false;
        }
        const QList<records::ExportColumn> columns =
            records::DesignedExportColumns(CentralRows::Columns());
        records::ExportRows source;
        // The lambdas hold rows by reference; the writers run inside this try, while rows lives.
        source.count = [&] { return rows.RowCount(); };
        source.value = [&](int row, int field) { return rows.Value(row, field); };
        source.preamble = central::RunHeader(run);
        // Value's exceptions leave these writers and land in the catch, which reports the file and
        // the reason.
        if (xls)
            records::ExportAsXls(options.output, columns, source);
        else if (options.format == QLatin1String("csv"))
            records::ExportAsCsv(options.output, columns, source, hint);
        else
            records::ExportAsXlsx(options.output, columns, source, hint);
    } catch (const std::exception& failure) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(options.output, QString::fromUtf8(failure.what()));
        return false;
    }
    return true;
}

} // namespace cli
