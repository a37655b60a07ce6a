#include "CentralTexts.h"

#include "Duration.h"
#include "OptionValue.h"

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
    const QString arg = args[*i];
    *name = arg;
    const bool given = TakeOptionValue(args, i, name, value);
    if (!named.contains(*name)) {
        *error = QStringLiteral("unknown option %1").arg(arg);
        return false;
    }
    if (!given || value->isEmpty()) {
        *error = QStringLiteral("%1 needs a value").arg(*name);
        return false;
    }
    return true;
}

} // namespace

std::optional<QDateTime> ParseWhen(const QString& text, const QDateTime& now) {
    const QString t = text.trimmed();
    static const QRegularExpression days(QStringLiteral("^(\\d{1,4})d$"));
    if (const auto m = days.match(t); m.hasMatch()) return now.addDays(-m.captured(1).toLongLong());
    if (!t.isEmpty() && t[0].isDigit() && !t.contains(u'-')) {
        if (const auto span = ParseDuration(t)) return now.addMSecs(-span->count());
        return std::nullopt;
    }
    QString iso = t;
    iso.replace(u' ', u'T');
    if (QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs); at.isValid()) return at;
    if (const QDate day = QDate::fromString(t, Qt::ISODate); day.isValid()) return day.startOfDay();
    return std::nullopt;
}

std::optional<QString> TakeCentralOption(const QStringList& args, qsizetype* i) {
    const QString& arg = args[*i];
    if (arg.startsWith(QLatin1String("--central="))) return arg.mid(10);
    if (arg != QLatin1String("--central")) return std::nullopt;
    if (*i + 1 < args.size() && !args[*i + 1].startsWith(u'-')) return args[++*i];
    return QString();
}

ParsedRuns ParseRunsOptions(const QStringList& args, const QDateTime& now) {
    RunsOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            o.help = true;
            continue;
        }
        if (arg == u"--json") {
            o.json = true;
            continue;
        }
        if (const auto c = TakeCentralOption(args, &i)) {
            o.conninfo = *c;
            o.conninfoGiven = true;
            continue;
        }
        static const QStringList named = {QStringLiteral("--station"), QStringLiteral("--since"),
                                          QStringLiteral("--until")};
        QString name, value, error;
        if (!TakeNamedValue(args, &i, named, &name, &value, &error)) return {std::nullopt, error};
        if (name == u"--station") {
            o.filter.station = value;
            continue;
        }
        const auto when = ParseWhen(value, now);
        if (!when)
            return {std::nullopt,
                    QStringLiteral("%1 '%2': expected a date such as 2026-11-01, a date and time "
                                   "such as \"2026-11-01 09:30\", or a span back such as 7d or 36h")
                        .arg(name, value)};
        (name == u"--since" ? o.filter.since : o.filter.until) = *when;
    }
    return {o, {}};
}

ParsedCentralInit ParseCentralInitOptions(const QStringList& args) {
    CentralInitOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            o.help = true;
            continue;
        }
        if (const auto c = TakeCentralOption(args, &i)) {
            o.conninfo = *c;
            o.conninfoGiven = true;
            continue;
        }
        static const QStringList named = {QStringLiteral("--station"), QStringLiteral("--role")};
        QString name, value, error;
        if (!TakeNamedValue(args, &i, named, &name, &value, &error)) return {std::nullopt, error};
        if (name == u"--station") {
            o.stations.append({value, value});
        } else {
            if (o.stations.isEmpty())
                return {std::nullopt, QStringLiteral("--role names the role of the --station "
                                                     "before it")};
            o.stations.last().second = value;
        }
    }
    return {o, {}};
}

std::optional<qint64> RunDurationMs(const central::RunListing& run) {
    const QDateTime end = run.endedUtc.value_or(run.lastReadingUtc);
    if (!end.isValid() || !run.startedUtc.isValid()) return std::nullopt;
    return std::max<qint64>(0, run.startedUtc.msecsTo(end));
}

QString RunsTable(const QList<central::RunListing>& runs) {
    auto row = [](const QStringList& cells) {
        static const int widths[] = {36, 16, 19, 10, 14, 10, 10, 9};
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const bool number = i >= 5;
            const int w = widths[i];
            line += number ? cells[i].rightJustified(w) : cells[i].leftJustified(w);
            if (i + 1 < cells.size()) line += QStringLiteral("  ");
        }
        return line.trimmed() + u'\n';
    };
    QString out = row({QStringLiteral("RUN"), QStringLiteral("STATION"), QStringLiteral("STARTED"),
                       QStringLiteral("DURATION"), QStringLiteral("END"), QStringLiteral("AH"),
                       QStringLiteral("WH"), QStringLiteral("READINGS")});
    for (const central::RunListing& r : runs) {
        const auto ms = RunDurationMs(r);
        const QString dash = QStringLiteral("-");
        out += row({r.id.toString(QUuid::WithoutBraces), r.station,
                    r.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                    ms ? ElapsedText(std::chrono::milliseconds(*ms)) : dash,
                    r.endedUtc ? r.endReason : QStringLiteral("(no end)"),
                    r.ah ? QString::number(*r.ah, 'f', 3) : dash,
                    r.wh ? QString::number(*r.wh, 'f', 2) : dash, QString::number(r.readings)});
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
        });
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)) + u'\n';
}

QString RunsUsage() {
    return QStringLiteral(
        R"TXT(Usage: drenavo-cli runs [--central[=CONNINFO]] [--station NAME] [--since WHEN] [--until WHEN] [--json]
Lists the runs of every station from the lab's central store, oldest first: station, start
(local time), duration, end reason, Ah, Wh and readings. A run whose station died before its
end shows "(no end)" and lasts until its last reading.

  --central CONNINFO  the store, as libpq takes it ("service=lab", "host=db dbname=lab");
                      without it, central in [lab] of the settings file, else libpq's
                      defaults (PGHOST, PGSERVICE...). Passwords: PGPASSFILE or a service file
  --station NAME      only this station's runs
  --since WHEN        runs started at or after WHEN
  --until WHEN        runs started before WHEN
  --json              a JSON array instead of the table (times in UTC)
  --help              this text

WHEN is a date (2026-11-01), a date and time ("2026-11-01 09:30", local time unless it ends in
Z or +HH:MM), or a span back from now (90m, 36h, 7d).
)TXT");
}

QString CentralUsage() {
    return QStringLiteral(
        R"TXT(Usage: drenavo-cli central init [--central[=CONNINFO]] [--station NAME [--role ROLE]]...
Makes or updates the lab's central store (schema "lab": tables station, run, reading and event,
the roles drenavo_station and drenavo_reader, row-level security) and registers stations.
Safe to run again: what is in place is left as it is. Run it as the database's owner with the
right to create roles.

  --central CONNINFO  the store, as libpq takes it; without it, central in [lab] of the
                      settings file, else libpq's defaults (PGHOST, PGSERVICE...)
  --station NAME      register a station; it logs in as the role of the same name
  --role ROLE         the login role of the station before it (made without a password when
                      missing: give it one with psql's \password, or use certificates)
  --help              this text
)TXT");
}

} // namespace cli
