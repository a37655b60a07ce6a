/*
 * Turns the arguments of the lab's central-store commands into option structs, and turns the
 * store's status and run listings into text. Each parser walks the arguments once with a shared
 * index. Help and --central are tried first on every argument, then the command's own flags and
 * named options. A parser returns the options with an empty error on success, or no options and
 * one message on the first fault. ParseWhen is shared by `runs` and `resend` and works from the
 * `now` its caller passes. The table and JSON writers share StaleStations and RunDurationMs, so
 * both forms report the same quiet stations and durations.
 */
#include "cli/CentralTexts.h"

#include "cli/Duration.h"
#include "cli/OptionValue.h"
#include "run/Labels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace cli {

namespace {

// One of the `named` options at args[*i] with its value; false with the error to tell when the
// argument is another option or the value is missing.
bool TakeNamedValue(const QStringList& args, qsizetype* i, const QStringList& named, QString* name,
                    QString* value, QString* error) {
    // The argument is copied before TakeOptionValue runs, because that call may advance *i and
    // rewrite *name. The unknown-option message can then quote the argument exactly as it was
    // typed.
    const QString arg = args[*i];
    *name = arg;
    const bool given = TakeOptionValue(args, i, name, value);
    // The name is checked only after TakeOptionValue has had its chance to change it, so the value
    // is already consumed when the error is reported.
    if (!named.contains(*name)) {
        *error = QStringLiteral("unknown option %1").arg(arg);
        return false;
    }
    // An empty value counts as missing, so `--since=` and a trailing `--since` fail with the same
    // message.
    if (!given || value->isEmpty()) {
        *error = QStringLiteral("%1 needs a value").arg(*name);
        return false;
    }
    return true;
}

// The one message for a bad WHEN, used by both `runs` and `resend` so they describe the same three
// forms.
QString WhenError(const QString& name, const QString& value) {
    return QStringLiteral("%1 '%2': expected a date such as 2026-11-01, a date and time such as "
                          "\"2026-11-01 09:30\", or a span back such as 7d or 36h")
        .arg(name, value);
}

} // namespace

// Tries three forms in a fixed order. A span in days comes first, then any other span, then an ISO
// date-time, then a bare date. Spans count back from `now`, and nothing here reads the clock
// itself.
std::optional<QDateTime> ParseWhen(const QString& text, const QDateTime& now) {
    const QString t = text.trimmed();
    // Day spans have their own pattern and go through addDays, so "7d" means seven calendar days
    // back from `now` rather than a fixed count of milliseconds. The pattern allows at most four
    // digits.
    static const QRegularExpression days(QStringLiteral("^(\\d{1,4})d$"));
    if (const auto m = days.match(t); m.hasMatch()) return now.addDays(-m.captured(1).toLongLong());
    // Text that starts with a digit and has no '-' cannot be a date. It is either a span or an
    // error, and it never falls through to the date parsers. For example "36h" becomes `now` minus
    // 36 hours, while a bare "2026" goes to ParseDuration and is not read as a year.
    if (!t.isEmpty() && t[0].isDigit() && !t.contains(u'-')) {
        if (const auto span = ParseDuration(t)) return now.addMSecs(-span->count());
        return std::nullopt;
    }
    QString iso = t;
    // Turning the space into 'T' lets the quoted "date HH:mm" form parse as ISO. For example a
    // date followed by " 09:30" becomes the date, then "T09:30".
    iso.replace(u' ', u'T');
    if (QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs); at.isValid()) return at;
    // A bare date means the start of that day, taken in the zone of the QDate conversion.
    if (const QDate day = QDate::fromString(t, Qt::ISODate); day.isValid()) return day.startOfDay();
    return std::nullopt;
}

// Returns nullopt when the argument is not --central at all. Otherwise it returns the connection
// string, which is an empty QString when none was written. An empty string still marks the option
// as given.
std::optional<QString> TakeCentralOption(const QStringList& args, qsizetype* i) {
    const QString& arg = args[*i];
    // The number 10 is the length of "--central=". So "--central=service=lab" yields
    // "service=lab", and "--central=" yields an empty string.
    if (arg.startsWith(QLatin1String("--central="))) return arg.mid(10);
    if (arg != QLatin1String("--central")) return std::nullopt;
    // A following argument that does not start with '-' is taken as the value, and the shared
    // index moves past it. A following option is left in place for the loop to read next.
    if (*i + 1 < args.size() && !args[*i + 1].startsWith(u'-')) return args[++*i];
    return QString();
}

namespace {

// --help (-h) and --central[=CONNINFO], which every lab command takes: true when args[*i] was
// one of them, taken into `o`.
template <typename Options>
bool TakeCommonOption(const QStringList& args, qsizetype* i, Options& o) {
    // The template needs only `help`, `conninfo` and `conninfoGiven` on the struct, so all four
    // option types can share it.
    if (args[*i] == u"--help" || args[*i] == u"-h") {
        o.help = true;
        return true;
    }
    if (const auto c = TakeCentralOption(args, i)) {
        o.conninfo = *c;
        o.conninfoGiven = true;
        return true;
    }
    return false;
}

} // namespace

// Later --station, --since and --until replace earlier ones. Each --label adds a further set that
// a run must match.
ParsedRuns ParseRunsOptions(const QStringList& args, const QDateTime& now) {
    RunsOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The argument is copied before TakeCommonOption, which may advance i past the --central
        // value.
        const QString arg = args[i];
        if (TakeCommonOption(args, &i, o)) continue;
        if (arg == u"--json") {
            o.json = true;
            continue;
        }
        static const QStringList named = {QStringLiteral("--station"), QStringLiteral("--since"),
                                          QStringLiteral("--until"), QStringLiteral("--label")};
        QString name, value, error;
        // Any argument that is not a common option or --json must be one of the named options. A
        // stray word therefore stops the parse here.
        if (!TakeNamedValue(args, &i, named, &name, &value, &error)) return {std::nullopt, error};
        if (name == u"--station") {
            o.filter.station = value;
            continue;
        }
        if (name == u"--label") {
            run::Labels wanted;
            // TakeLabel reports a bad KEY=VALUE as a non-empty reason. An empty reason with empty
            // labels means the text parsed but gave nothing to match.
            if (const QString why = run::TakeLabel(value, &wanted); !why.isEmpty())
                return {std::nullopt, QStringLiteral("--label: %1").arg(why)};
            if (wanted.isEmpty())
                return {std::nullopt,
                        QStringLiteral("--label %1: give the value to look for").arg(value)};
            o.filter.labels.insert(wanted);
            continue;
        }
        // Reaching this point means the name is --since or --until, because every other named
        // option has already continued.
        const auto when = ParseWhen(value, now);
        if (!when) return {std::nullopt, WhenError(name, value)};
        (name == u"--since" ? o.filter.since : o.filter.until) = *when;
    }
    return {o, {}};
}

// Each --station adds a login whose role defaults to the station's own name. A following --role or
// --key-file then changes the most recent station.
ParsedCentralInit ParseCentralInitOptions(const QStringList& args) {
    CentralInitOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        if (TakeCommonOption(args, &i, o)) continue;
        static const QStringList named = {QStringLiteral("--station"), QStringLiteral("--role"),
                                          QStringLiteral("--key-file"),
                                          QStringLiteral("--ingest-role")};
        QString name, value, error;
        if (!TakeNamedValue(args, &i, named, &name, &value, &error)) return {std::nullopt, error};
        if (name == u"--station") {
            // The fields are name, role and key file. So "--station s1" alone gives {s1, s1,
            // empty}: s1 logs in as the role s1.
            o.stations.append({value, value, QString()});
        } else if (name == u"--ingest-role") {
            o.ingestRoles << value;
        } else {
            // --role and --key-file have no station of their own, so they fail when no --station
            // has come before them.
            if (o.stations.isEmpty())
                return {std::nullopt,
                        QStringLiteral("%1 goes with the --station before it").arg(name)};
            StationLogin& s = o.stations.last();
            if (name == u"--role") {
                // A key file was already set, which also means the role was cleared. Choosing a
                // role after the key is refused.
                if (!s.keyFile.isEmpty())
                    return {std::nullopt, QStringLiteral("station %1: --role or --key-file, not "
                                                         "both")
                                              .arg(s.name)};
                s.role = value;
            } else {
                // The role still equals the name only while no different --role was given and no
                // key file was set. A second --key-file also lands here, because the first one
                // cleared the role.
                if (s.role != s.name)
                    return {std::nullopt, QStringLiteral("station %1: --role or --key-file, not "
                                                         "both")
                                              .arg(s.name)};
                // Clearing the role marks the station as one that proves itself with the key. For
                // example "--station s1 --key-file k" ends as {s1, empty, k}.
                s.role.clear();
                s.keyFile = value;
            }
        }
    }
    return {o, {}};
}

// Takes only --json and --stale. A later --stale replaces an earlier one.
ParsedCentralStatus ParseCentralStatusOptions(const QStringList& args) {
    CentralStatusOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        if (TakeCommonOption(args, &i, o)) continue;
        if (arg == u"--json") {
            o.json = true;
            continue;
        }
        QString name, value, error;
        if (!TakeNamedValue(args, &i, {QStringLiteral("--stale")}, &name, &value, &error))
            return {std::nullopt, error};
        const auto span = ParseDuration(value);
        // A zero or negative span is rejected, so staleMs is always positive when it is set.
        if (!span || span->count() <= 0)
            return {std::nullopt, QStringLiteral("--stale '%1': expected a span of time such as "
                                                 "10m, 2h or 1h30m")
                                      .arg(value)};
        o.staleMs = span->count();
    }
    return {o, {}};
}

ParsedCentralResend ParseCentralResendOptions(const QStringList& args, const QDateTime& now) {
    CentralResendOptions o;
    // Tracks whether --since was seen, since o.since is read as a plain value while o.until is
    // optional.
    bool since = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (TakeCommonOption(args, &i, o)) continue;
        static const QStringList named = {QStringLiteral("--since"), QStringLiteral("--until"),
                                          QStringLiteral("--db"),
                                          QStringLiteral("--central-key-file")};
        QString name, value, error;
        if (!TakeNamedValue(args, &i, named, &name, &value, &error)) return {std::nullopt, error};
        if (name == u"--db") {
            o.dbPath = value;
            continue;
        }
        if (name == u"--central-key-file") {
            o.keyFile = value;
            continue;
        }
        const auto when = ParseWhen(value, now);
        if (!when) return {std::nullopt, WhenError(name, value)};
        if (name == u"--since") {
            o.since = *when;
            since = true;
        } else {
            o.until = *when;
        }
    }
    // Help skips the checks below, so `resend --help` works without --since. A malformed option
    // given alongside it still fails inside the loop.
    if (o.help) return {o, {}};
    if (!since)
        return {std::nullopt, QStringLiteral("name the start of the span with --since WHEN")};
    // Equal ends are rejected too, because the span takes readings at or after --since and before
    // --until, and equal ends would cover nothing.
    if (o.until && *o.until <= o.since)
        return {std::nullopt, QStringLiteral("--until must come after --since")};
    return {o, {}};
}

// A station is quiet when it has never uploaded, or when its last upload is more than staleMs
// before the server's time, so the local clock plays no part. For example, with staleMs of 900000
// (15 minutes), an upload 16 minutes before serverNowUtc is quiet. Exactly 15 minutes is not.
QStringList StaleStations(const central::LabStatus& status, qint64 staleMs) {
    QStringList out;
    for (const central::StationStatus& s : status.stations)
        if (!s.lastUploadUtc.isValid() || s.lastUploadUtc.msecsTo(status.serverNowUtc) > staleMs)
            out << s.name;
    return out;
}

namespace {

QString Ago(const QDateTime& then, const QDateTime& now) {
    // A time the server reports after `now` is clamped to zero rather than shown as negative.
    if (!then.isValid()) return QStringLiteral("never");
    return ElapsedText(std::chrono::milliseconds(std::max<qint64>(0, then.msecsTo(now))));
}

// Sizes use binary multiples, with 0, 1 and 2 decimals. For example 1536 bytes gives "2 kB", 500
// bytes gives "0 kB", and 1572864 bytes gives "1.5 MB".
QString Size(std::int64_t bytes) {
    if (bytes < 1024 * 1024) return QStringLiteral("%1 kB").arg(bytes / 1024.0, 0, 'f', 0);
    if (bytes < 1024LL * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(bytes / 1073741824.0, 0, 'f', 2);
}

} // namespace

// Builds two plain-text tables: stations first, then the readings' partitions. Quiet stations are
// flagged only when staleMs is given.
QString StatusTable(const central::LabStatus& status, const std::optional<qint64>& staleMs) {
    const QStringList stale = staleMs ? StaleStations(status, *staleMs) : QStringList();
    auto local = [](const QDateTime& t) {
        return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                           : QStringLiteral("-");
    };
    // In QString::arg a negative field width pads on the right (left-aligned) and a positive one
    // pads on the left. The text columns are therefore left-aligned and the counts right-aligned.
    QString out = QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                      .arg(QStringLiteral("STATION"), -16)
                      .arg(QStringLiteral("LAST UPLOAD"), -19)
                      .arg(QStringLiteral("AGO"), 10)
                      .arg(QStringLiteral("BACKLOG"), 9)
                      .arg(QStringLiteral("OPEN RUNS"), 9)
                      .arg(QStringLiteral("LAST RUN"));
    for (const central::StationStatus& s : status.stations) {
        const QString line =
            QStringLiteral("%1  %2  %3  %4  %5  %6")
                .arg(s.name, -16)
                .arg(local(s.lastUploadUtc), -19)
                .arg(Ago(s.lastUploadUtc, status.serverNowUtc), 10)
                .arg(s.backlog ? QString::number(*s.backlog) : QStringLiteral("-"), 9)
                .arg(QString::number(s.openRuns), 9)
                .arg(local(s.lastRunUtc));
        // The QUIET mark goes after the last column, so the other columns stay lined up.
        out += line + (stale.contains(s.name) ? QStringLiteral("  QUIET\n") : QStringLiteral("\n"));
    }
    out += QStringLiteral("\n%1  %2  %3  %4\n")
               .arg(QStringLiteral("PARTITION"), -28)
               .arg(QStringLiteral("ROWS (EST.)"), 12)
               .arg(QStringLiteral("SIZE"), 10)
               .arg(QStringLiteral("RANGE"));
    for (const central::PartitionStatus& p : status.partitions)
        out += QStringLiteral("%1  %2  %3  %4\n")
                   .arg(p.name, -28)
                   .arg(p.rows ? QString::number(*p.rows) : QStringLiteral("-"), 12)
                   .arg(Size(p.bytes), 10)
                   .arg(p.range);
    return out;
}

// Holds the same data as StatusTable, with times in UTC and missing values as JSON null. "quiet"
// is false for every station when staleMs is absent.
QString StatusJson(const central::LabStatus& status, const std::optional<qint64>& staleMs) {
    const QStringList stale = staleMs ? StaleStations(status, *staleMs) : QStringList();
    auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
    };
    QJsonArray stations, partitions;
    for (const central::StationStatus& s : status.stations)
        stations.append(QJsonObject{
            {QStringLiteral("station"), s.name},
            {QStringLiteral("lastUpload"), time(s.lastUploadUtc)},
            {QStringLiteral("quietS"),
             s.lastUploadUtc.isValid()
                 ? QJsonValue(s.lastUploadUtc.msecsTo(status.serverNowUtc) / 1000.0)
                 : QJsonValue()},
            {QStringLiteral("backlog"), s.backlog ? QJsonValue(qint64(*s.backlog)) : QJsonValue()},
            {QStringLiteral("openRuns"), qint64(s.openRuns)},
            {QStringLiteral("lastRun"), time(s.lastRunUtc)},
            {QStringLiteral("quiet"), stale.contains(s.name)}});
    for (const central::PartitionStatus& p : status.partitions)
        partitions.append(QJsonObject{
            {QStringLiteral("partition"), p.name},
            {QStringLiteral("range"), p.range},
            {QStringLiteral("bytes"), qint64(p.bytes)},
            {QStringLiteral("rows"), p.rows ? QJsonValue(qint64(*p.rows)) : QJsonValue()}});
    const QJsonObject all{{QStringLiteral("at"), time(status.serverNowUtc)},
                          {QStringLiteral("stations"), stations},
                          {QStringLiteral("partitions"), partitions}};
    // The compact form plus a newline prints the whole document as a single line.
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)) + u'\n';
}

// A run with no end lasts until its last reading. Missing times give no duration, and a negative
// gap is clamped to 0. For example, a start at 09:00 with no end and a last reading at 10:30 gives
// 5400000 ms.
std::optional<qint64> RunDurationMs(const central::RunListing& run) {
    const QDateTime end = run.endedUtc.value_or(run.lastReadingUtc);
    if (!end.isValid() || !run.startedUtc.isValid()) return std::nullopt;
    return std::max<qint64>(0, run.startedUtc.msecsTo(end));
}

QString RunsTable(const QList<central::RunListing>& runs) {
    // Columns 5 to 7 (AH, WH, READINGS) are right-aligned numbers and the rest are left-aligned.
    // leftJustified does not cut long cells, so an overlong cell pushes the columns after it to
    // the right. trimmed drops the padding after LABELS, whose width is 0.
    auto row = [](const QStringList& cells) {
        static const int widths[] = {36, 16, 19, 10, 14, 10, 10, 9, 0};
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const bool number = i >= 5 && i < 8;
            const int w = widths[i];
            line += number ? cells[i].rightJustified(w) : cells[i].leftJustified(w);
            if (i + 1 < cells.size()) line += QStringLiteral("  ");
        }
        return line.trimmed() + u'\n';
    };
    QString out = row({QStringLiteral("RUN"), QStringLiteral("STATION"), QStringLiteral("STARTED"),
                       QStringLiteral("DURATION"), QStringLiteral("END"), QStringLiteral("AH"),
                       QStringLiteral("WH"), QStringLiteral("READINGS"), QStringLiteral("LABELS")});
    for (const central::RunListing& r : runs) {
        const auto ms = RunDurationMs(r);
        const QString dash = QStringLiteral("-");
        // The id is printed without braces, so it fills the 36-character column exactly.
        out += row({r.id.toString(QUuid::WithoutBraces), r.station,
                    r.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                    ms ? ElapsedText(std::chrono::milliseconds(*ms)) : dash,
                    r.endedUtc ? r.endReason : QStringLiteral("(no end)"),
                    r.ah ? QString::number(*r.ah, 'f', 3) : dash,
                    r.wh ? QString::number(*r.wh, 'f', 2) : dash, QString::number(r.readings),
                    run::LabelsText(r.labels)});
    }
    return out;
}

QString RunsJson(const QList<central::RunListing>& runs) {
    QJsonArray all;
    auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
    };
    auto number = [](const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(); };
    for (const central::RunListing& r : runs) {
        const auto ms = RunDurationMs(r);
        all.append(QJsonObject{
            {QStringLiteral("id"), r.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("station"), r.station},
            {QStringLiteral("started"), time(r.startedUtc)},
            {QStringLiteral("ended"), time(r.endedUtc.value_or(QDateTime()))},
            {QStringLiteral("durationS"), ms ? QJsonValue(*ms / 1000.0) : QJsonValue()},
            {QStringLiteral("endReason"), r.endedUtc ? QJsonValue(r.endReason) : QJsonValue()},
            {QStringLiteral("ah"), number(r.ah)},
            {QStringLiteral("wh"), number(r.wh)},
            {QStringLiteral("readings"), qint64(r.readings)},
            {QStringLiteral("labels"), QJsonDocument::fromJson(run::LabelsJson(r.labels)).object()},
        });
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)) + u'\n';
}

// The help text for `runs`. The flags it lists must match the ones ParseRunsOptions accepts.
QString RunsUsage() {
    return QStringLiteral(
        R"TXT(Usage: drenavo-cli runs [--central[=CONNINFO]] [--station NAME] [--label KEY=VALUE]... [--since WHEN] [--until WHEN] [--json]
Lists the runs of every station from the lab's central store, oldest first: station, start
(local time), duration, end reason, Ah, Wh, readings and labels. A run whose station died
before its end shows "(no end)" and lasts until its last reading.

  --central CONNINFO  the store, as libpq takes it ("service=lab", "host=db dbname=lab");
                      without it, central in [lab] of the settings file, else libpq's
                      defaults (PGHOST, PGSERVICE...). Passwords: PGPASSFILE or a service file
  --station NAME      only this station's runs
  --label KEY=VALUE   only runs with this label (device, cell, batch, operator, profile,
                      cycle, note); given again, runs with every one of them
  --since WHEN        runs started at or after WHEN
  --until WHEN        runs started before WHEN
  --json              a JSON array instead of the table (times in UTC)
  --help              this text

WHEN is a date (2026-11-01), a date and time ("2026-11-01 09:30", local time unless it ends in
Z or +HH:MM), or a span back from now (90m, 36h, 7d).
)TXT");
}

// The help text for `central init`, `central status` and `central resend`. Its flags match
// ParseCentralInitOptions, ParseCentralStatusOptions and ParseCentralResendOptions, and it
// describes the status exit code 3.
QString CentralUsage() {
    return QStringLiteral(
        R"TXT(Usage: drenavo-cli central init [--central[=CONNINFO]] [--station NAME [--role ROLE | --key-file FILE]]... [--ingest-role ROLE]...
       drenavo-cli central status [--central[=CONNINFO]] [--stale SPAN] [--json]
       drenavo-cli central resend --since WHEN [--until WHEN] [--central[=CONNINFO]] [--central-key-file FILE] [--db PATH]

init makes or updates the lab's central store (schema "lab": tables station, run, reading and
event, the roles drenavo_station, drenavo_reader and drenavo_ingest, row-level security) and
registers stations. Safe to run again: what is in place is left as it is. Run it as the
database's owner with the right to create roles.

  --central CONNINFO  the store, as libpq takes it; without it, central in [lab] of the
                      settings file, else libpq's defaults (PGHOST, PGSERVICE...)
  --station NAME      register a station; it logs in as the role of the same name
  --role ROLE         the login role of the station before it (made without a password when
                      missing: give it one with psql's \password, or use certificates)
  --key-file FILE     the station before it proves itself with the key in FILE instead of a
                      role of its own (for many stations through a pooler): a new key is
                      written to FILE (mode 600) when FILE does not exist; the store keeps only
                      its SHA-256. Hand FILE to the station (central_key_file in [lab])
  --ingest-role ROLE  a login role (made when missing) that stations with a key connect as,
                      through a pooler: it may only hand a station's batches to the store
  --help              this text

status lists every station with its last upload, the backlog it told then, its runs without an
end and its last run, and the readings' partitions with their sizes. Exit status 0; 3 when
--stale is given and a station has not uploaded for longer than SPAN (or never): a lab's
monitoring can call it.

  --stale SPAN        e.g. 15m or 2h; the quiet stations are named on stderr
  --json              JSON instead of the tables

resend sends the store again every run, reading and event this station's log holds for a span
of time, as the station's uploads do: a store that lost them (a failover of a store that
replicates asynchronously, an older backup restored) gets them back, and rows the store holds
are kept once. The log's own note of what was uploaded is left as it is.

  --since WHEN        the start of the span (readings and events taken at or after it)
  --until WHEN        its end (taken before it); without it, up to the last
  --central CONNINFO  the store; without it, central in [lab] of the settings file
  --central-key-file FILE
                      the station's key; without it, central_key_file in [lab]
  --db PATH           the log to read instead of the usual one

WHEN is a date (2026-11-01), a date and time ("2026-11-01 09:30", local time unless it ends in
Z or +HH:MM), or a span back from now (90m, 36h, 7d).
)TXT");
}

} // namespace cli
