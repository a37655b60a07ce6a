#include "CentralCommands.h"

#include "CentralTexts.h"
#include "Connection.h"
#include "Conninfo.h"
#include "DateTimeText.h"
#include "ExportKinds.h"
#include "GridExport.h"
#include "LabSettings.h"
#include "LogColumns.h"
#include "LogOutput.h"
#include "Migration.h"
#include "ReadingLog.h"
#include "ReadingsReport.h"
#include "RunQueries.h"
#include "SheetExport.h"

#include <QPdfWriter>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace cli {

namespace {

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
    const lab::ReadResult lab = lab::ReadSettings();
    if (!lab.settings) {
        *error = lab.error;
        return std::nullopt;
    }
    return lab.settings->central;
}

bool Connect(central::Connection& c, const QString& conninfo, QString* error) {
    if (c.Open(conninfo, QStringLiteral("drenavo-cli"), 15000, error)) return true;
    *error = QStringLiteral("cannot reach the central store (%1): %2")
                 .arg(central::DescribeConninfo(conninfo), error->simplified());
    return false;
}

// A central reading as the log holds it: the raw fields the load sent, and from them the same
// texts the window shows and logs.
frames::ReplyFields RawOf(const central::ReadingRow& r) {
    return {std::uint16_t(std::llround(r.amps * 1000)), std::int32_t(std::llround(r.volts * 1000)),
            std::uint16_t(std::llround(r.watts * 10))};
}

// The log's columns (ID, VolVal, CurVal, PowVal, TestDate) over a central run's readings: the
// ID is the reading's sequence number, the date the local time it was taken.
class CentralRows : public records::RowSource {
public:
    CentralRows(central::RunReadings& readings, std::int64_t count)
        : readings_(readings), count_(count) {}
    static QStringList Columns() {
        return {QStringLiteral("ID"), QStringLiteral("VolVal"), QStringLiteral("CurVal"),
                QStringLiteral("PowVal"), QStringLiteral("TestDate")};
    }
    int RowCount() const override { return int(count_); }
    QVariant Value(int row, int field) const {
        const central::ReadingRow& r = readings_.At(row);
        if (field == 0) return qlonglong(r.seq);
        if (field == 4) return platform::DateTimeText(r.atUtc.toLocalTime());
        const run::ReadingTexts t = run::TextsOf(RawOf(r));
        return field == 1 ? t.voltage : field == 2 ? t.current : t.power;
    }
    QString Text(int row, const QString& field) const override {
        try {
            return Value(row, int(Columns().indexOf(field))).toString();
        } catch (const std::exception&) {
            return {};
        }
    }

private:
    central::RunReadings& readings_;
    std::int64_t count_;
};

} // namespace

bool NeedsFonts(int argc, char** argv) {
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "report") return true;
    if (command != "export") return false;
    for (int i = 2; i < argc; ++i) {
        const QByteArray a = QByteArray(argv[i]).toLower();
        if (a == "pdf" || a == "--format=pdf" || a.endsWith(".pdf")) return true;
    }
    return false;
}

int CentralCommand(const QStringList& args) {
    const QString where = QStringLiteral("drenavo-cli central");
    if (args.isEmpty())
        return Usage(where, QStringLiteral("name a command: init (drenavo-cli central --help)"));
    if (args[0] == u"--help" || args[0] == u"-h") {
        std::fputs(qPrintable(CentralUsage()), stdout);
        return 0;
    }
    if (args[0] != u"init")
        return Usage(
            where, QStringLiteral("unknown command %1 (drenavo-cli central --help)").arg(args[0]));
    const ParsedCentralInit parsed = ParseCentralInitOptions(args.mid(1));
    if (!parsed.options) return Usage(where + QStringLiteral(" init"), parsed.error);
    const CentralInitOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(qPrintable(CentralUsage()), stdout);
        return 0;
    }
    QString error;
    const auto conninfo = CentralConninfo(o.conninfo, o.conninfoGiven, &error);
    if (!conninfo)
        return o.conninfoGiven ? Usage(where + QStringLiteral(" init"), error)
                               : Fail(where + QStringLiteral(" init"), error);
    central::Connection c;
    if (!Connect(c, *conninfo, &error)) return Fail(where + QStringLiteral(" init"), error);
    central::MigrationReport report;
    if (!central::Migrate(c, &report, &error)) return Fail(where + QStringLiteral(" init"), error);
    if (report.applied.isEmpty())
        std::printf("schema at version %d already\n", report.to);
    else
        std::printf("schema version %d -> %d:\n  %s\n", report.from, report.to,
                    qPrintable(report.applied.join(QStringLiteral("\n  "))));
    for (const auto& [station, role] : o.stations) {
        if (!central::AddStation(c, station, role, &error))
            return Fail(where + QStringLiteral(" init"), error);
        std::printf("station %s logs in as role %s\n", qPrintable(station), qPrintable(role));
    }
    return 0;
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
    QList<central::RunListing> runs;
    if (!central::ListRuns(c, o.filter, &runs, &error)) return Fail(where, error);
    std::fputs(qPrintable(o.json ? RunsJson(runs) : RunsTable(runs)), stdout);
    return 0;
}

bool WriteCentralExport(const LogOptions& options, QString* error) {
    const QUuid id(options.run);
    if (id.isNull()) {
        *error = QStringLiteral("--run '%1': expected a run id as drenavo-cli runs lists it")
                     .arg(options.run);
        return false;
    }
    const auto conninfo = CentralConninfo(options.centralConninfo, true, error);
    if (!conninfo) return false;
    central::Connection c;
    if (!Connect(c, *conninfo, error)) return false;
    std::optional<central::RunListing> run;
    if (!central::FindRun(c, id, &run, error)) return false;
    if (!run) {
        *error = QStringLiteral("the central store has no run %1").arg(options.run);
        return false;
    }
    central::RunReadings readings(c, id);
    std::int64_t count = 0;
    if (!readings.Count(&count, error)) return false;
    const bool xls = options.format == QLatin1String("xls");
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
            return WritePdf(
                options.output, QString(),
                [&](QPdfWriter& pdf) { return report.Render(pdf, rows); }, error);
        }
        const QList<records::ExportColumn> columns =
            records::DesignedExportColumns(CentralRows::Columns());
        records::ExportRows source;
        source.count = [&] { return rows.RowCount(); };
        source.value = [&](int row, int field) { return rows.Value(row, field); };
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
