/*
 * Turns the page's query strings into checked query values, runs them against the central store
 * with positional parameters, and returns each answer as compact JSON in an Answer. The parsers
 * reject malformed input with a text for the page, so parsed values reaching the SQL are station
 * names of a fixed character set, real UUIDs and bounded numbers. Run lists page backwards in time
 * by a key of start microseconds, station and id. Curves draw from pre-summarised reading blocks
 * when a span holds many readings per column, and comparisons cut each run into equal groups of
 * readings. Query failures go through Failed, which marks whether the connection was lost.
 */
#include "web/StoreQueries.h"

#include "central/Connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace web {

namespace {

// The only label keys a filter may name; RunFacets hands the same list to the page.
const QStringList kLabelKeys = {QStringLiteral("device"),  QStringLiteral("cell"),
                                QStringLiteral("batch"),   QStringLiteral("operator"),
                                QStringLiteral("profile"), QStringLiteral("cycle"),
                                QStringLiteral("note")};

bool IsStation(const QString& s) {
    // No slash or comma can appear, which is what lets KeyText and ParseRunRefs use those as
    // separators.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return form.match(s).hasMatch();
}

QByteArray Null() {
    // A null array is what these queries pass for an absent parameter, the case each "$n IS NULL"
    // test in the SQL catches.
    return QByteArray();
}
QByteArray Utf8OrNull(const QString& s) {
    // An empty text turns its filter off instead of matching empty values.
    return s.isEmpty() ? Null() : s.toUtf8();
}
QByteArray Uuid(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toLatin1();
}

std::optional<QDateTime> ParseTime(const QString& text, bool* bad) {
    // An empty text is no bound and leaves *bad alone; bad is only ever set here, so one flag
    // serves both since and until.
    if (text.isEmpty()) return std::nullopt;
    // A day alone is its start in UTC; the page sends the start of the viewer's own day as a
    // time with its offset.
    if (const QDate d = QDate::fromString(text, Qt::ISODate); d.isValid() && text.size() == 10)
        return QDateTime(d, QTime(0, 0), Qt::UTC);
    // The ten-character test above keeps a full timestamp from being read as its date alone;
    // longer text is tried with milliseconds first, then without.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) *bad = true;
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

// The store's words; lost when the connection failed (it is then closed), as opposed to the
// store refusing the question.
Answer Failed(const central::Connection& c, const platform::Problem& problem) {
    Answer a;
    a.error = problem.why;
    // A connection closed after the error means it was lost; an open one means the store refused
    // this statement.
    a.lost = !c.IsOpen();
    return a;
}

Answer Done(const QJsonValue& v) {
    Answer a;
    a.ok = true;
    // Anything other than an array is serialised through toObject, which gives an empty object for
    // non-objects.
    a.json = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    return a;
}

QJsonValue NumberOrNull(const central::Rows& r, int row, int col) {
    // SQL NULL stays JSON null; other values are read from their text as a double.
    return r.IsNull(row, col) ? QJsonValue() : QJsonValue(r.Text(row, col).toDouble());
}

// The columns of a run as the list and the run page show it.
const char* const kRunColumns =
    "r.id, r.station, (extract(epoch FROM r.started_at) * 1000000)::bigint, "
    "(extract(epoch FROM r.ended_at) * 1000)::bigint, r.end_reason, r.ah, r.wh, "
    "coalesce(r.readings, (SELECT count(*) FROM lab.reading g WHERE g.station = r.station AND "
    "g.run_id = r.id)), r.labels::text, "
    "CASE WHEN r.ended_at IS NULL THEN (SELECT (extract(epoch FROM g.at) * 1000)::bigint FROM "
    "lab.reading g WHERE g.station = r.station AND g.run_id = r.id ORDER BY g.at DESC LIMIT 1) "
    "END, r.min_voltage_v, r.interval_ms, r.end_detail "
    "FROM lab.run r ";

// Columns by index as kRunColumns lists them: 2 is the start in microseconds, kept exact for the
// paging key, 3 and 9 are milliseconds, 7 counts readings when no count is stored, and 9 is set
// only for runs not yet ended.
QJsonObject RunObject(const central::Rows& r, int row) {
    QJsonObject o;
    o[QStringLiteral("id")] = r.Text(row, 0);
    o[QStringLiteral("station")] = r.Text(row, 1);
    const qint64 startedUs = r.Text(row, 2).toLongLong();
    // Integer division first: 5000123 µs gives 5000 ms, while the key keeps all six digits.
    o[QStringLiteral("started")] = double(startedUs / 1000);
    o[QStringLiteral("key")] = KeyText({startedUs, r.Text(row, 1), QUuid(r.Text(row, 0))});
    o[QStringLiteral("ended")] = NumberOrNull(r, row, 3);
    o[QStringLiteral("reason")] = r.IsNull(row, 4) ? QJsonValue() : QJsonValue(r.Text(row, 4));
    o[QStringLiteral("ah")] = NumberOrNull(r, row, 5);
    o[QStringLiteral("wh")] = NumberOrNull(r, row, 6);
    o[QStringLiteral("readings")] = r.Text(row, 7).toDouble();
    // Labels arrive as JSON text; anything that does not parse to an object becomes {}.
    o[QStringLiteral("labels")] = QJsonDocument::fromJson(r.Bytes(row, 8)).object();
    o[QStringLiteral("last")] = NumberOrNull(r, row, 9);
    o[QStringLiteral("minVoltage")] = NumberOrNull(r, row, 10);
    o[QStringLiteral("intervalMs")] = NumberOrNull(r, row, 11);
    o[QStringLiteral("detail")] = r.IsNull(row, 12) ? QJsonValue() : QJsonValue(r.Text(row, 12));
    return o;
}

platform::Result<central::Rows> Exec(central::Connection& c, const QByteArray& sql,
                                     const QList<QByteArray>& params) {
    // One place sets the limit that every query here passes to Connection::Exec.
    return c.Exec(sql, params, 20000);
}

} // namespace

bool IsLabelKey(const QString& key) {
    return kLabelKeys.contains(key);
}

// Example: start 5000000 µs, station st1 and a run id give "5000000/st1/" followed by the id
// without braces; ParseKey reads it back.
QString KeyText(const RunsQuery::Key& key) {
    return QStringLiteral("%1/%2/%3")
        .arg(key.startedUs)
        .arg(key.station, key.id.toString(QUuid::WithoutBraces));
}

std::optional<RunsQuery::Key> ParseKey(const QString& text) {
    const QStringList parts = text.split(u'/');
    if (parts.size() != 3) return std::nullopt;
    bool ok = false;
    const qint64 us = parts[0].toLongLong(&ok);
    const QUuid id(parts[2]);
    // A QUuid built from text that is not an id is null, so a malformed id fails the isNull test.
    if (!ok || !IsStation(parts[1]) || id.isNull()) return std::nullopt;
    return RunsQuery::Key{us, parts[1], id};
}

std::optional<RunsQuery> ParseRunsQuery(const QUrlQuery& q, QString* error) {
    RunsQuery out;
    auto value = [&](const char* name) {
        // Every parameter is fully decoded and trimmed before it is checked.
        return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).trimmed();
    };
    out.station = value("station");
    if (!out.station.isEmpty() && !IsStation(out.station)) {
        *error = QStringLiteral("station: not a station name");
        return std::nullopt;
    }
    if (const QString label = value("label"); !label.isEmpty()) {
        const qsizetype eq = label.indexOf(u'=');
        // Without "=" the key is empty and fails IsLabelKey, so a bare key gets the same message
        // as an unknown one.
        out.labelKey = eq < 0 ? QString() : label.left(eq).trimmed();
        out.labelValue = eq < 0 ? QString() : label.mid(eq + 1).trimmed();
        if (!IsLabelKey(out.labelKey)) {
            *error = QStringLiteral("label: expected KEY=VALUE, KEY one of %1")
                         .arg(kLabelKeys.join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    bool bad = false;
    out.since = ParseTime(value("since"), &bad);
    out.until = ParseTime(value("until"), &bad);
    if (bad) {
        *error = QStringLiteral("since/until: expected a date or an ISO 8601 time");
        return std::nullopt;
    }
    // Presence, not emptiness, turns this filter on: "reason=" with no value selects runs that
    // ended without a reason, since the SQL compares coalesce(end_reason, '').
    if (q.hasQueryItem(QStringLiteral("reason"))) {
        out.reason = value("reason");
        if (out.reason->size() > 200) {
            *error = QStringLiteral("reason: too long");
            return std::nullopt;
        }
    }
    if (const QString after = value("after"); !after.isEmpty()) {
        // Only text in KeyText's form passes, the form RunsPage hands out as next.
        out.after = ParseKey(after);
        if (!out.after) {
            *error = QStringLiteral("after: not a key the list gave");
            return std::nullopt;
        }
    }
    if (const QString limit = value("limit"); !limit.isEmpty()) {
        bool ok = false;
        // Without a limit, out.limit keeps the value RunsQuery starts with; 500 bounds the
        // extra-row fetch in RunsPage.
        out.limit = limit.toInt(&ok);
        if (!ok || out.limit < 1 || out.limit > 500) {
            *error = QStringLiteral("limit: expected 1 to 500");
            return std::nullopt;
        }
    }
    return out;
}

std::optional<RunRef> ParseRunRef(const QString& station, const QString& id) {
    const QUuid uuid(id);
    if (!IsStation(station) || uuid.isNull()) return std::nullopt;
    return RunRef{station, uuid};
}

std::optional<QList<RunRef>> ParseRunRefs(const QString& text, int most, QString* error) {
    QList<RunRef> out;
    // Empty pieces between commas are skipped; any piece that is not exactly STATION/ID fails the
    // whole list.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList two = part.split(u'/');
        const std::optional<RunRef> ref =
            two.size() == 2 ? ParseRunRef(two[0], two[1]) : std::nullopt;
        if (!ref) {
            *error = QStringLiteral("runs: expected STATION/RUN-ID, comma-separated");
            return std::nullopt;
        }
        out << *ref;
    }
    // The count is checked after parsing, so a text of only commas gets the count message, not the
    // format one.
    if (out.isEmpty() || out.size() > most) {
        *error = QStringLiteral("runs: 1 to %1 runs").arg(most);
        return std::nullopt;
    }
    return out;
}

std::optional<CurveQuery> ParseCurveQuery(const QUrlQuery& q, QString* error) {
    CurveQuery out;
    const std::optional<RunRef> run =
        ParseRunRef(q.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded),
                    q.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded));
    if (!run) {
        *error = QStringLiteral("station, id: not a run");
        return std::nullopt;
    }
    out.run = *run;
    // Bounds are read as doubles and truncated: "1500.9" becomes 1500.
    for (auto [name, field] : {std::pair{"from", &out.fromMs}, std::pair{"to", &out.toMs}}) {
        const QString text = q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
        if (text.isEmpty()) continue;
        bool ok = false;
        *field = qint64(text.toDouble(&ok));
        if (!ok) {
            *error = QStringLiteral("%1: expected epoch milliseconds").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    // Both bounds or neither; to equal to from is allowed and spans one millisecond.
    if (out.fromMs.has_value() != out.toMs.has_value() || (out.fromMs && *out.toMs < *out.fromMs)) {
        *error = QStringLiteral("from, to: both, from before to");
        return std::nullopt;
    }
    if (const QString cols = q.queryItemValue(QStringLiteral("columns"), QUrl::FullyDecoded);
        !cols.isEmpty()) {
        bool ok = false;
        out.columns = cols.toInt(&ok);
        if (!ok || out.columns < 10 || out.columns > 4000) {
            *error = QStringLiteral("columns: expected 10 to 4000");
            return std::nullopt;
        }
    }
    return out;
}

Answer RunsPage(central::Connection& c, const RunsQuery& q) {
    // Each filter is a "$n IS NULL OR" pair, so one statement serves every combination. The after
    // key is compared as a row tuple in the same order as ORDER BY, so the next page starts just
    // past the last run shown even when runs share a start time. $6 turns the key's microseconds
    // back into a timestamp.
    const QByteArray sql =
        QByteArray("SELECT ") + kRunColumns +
        "WHERE ($1::text IS NULL OR r.station = $1) "
        "AND ($2::jsonb IS NULL OR r.labels @> $2::jsonb) "
        "AND ($3::timestamptz IS NULL OR r.started_at >= $3::timestamptz) "
        "AND ($4::timestamptz IS NULL OR r.started_at < $4::timestamptz) "
        "AND ($5::text IS NULL OR coalesce(r.end_reason, '') = $5) "
        "AND ($6::bigint IS NULL OR (r.started_at, r.station, r.id) < "
        "(timestamptz 'epoch' + $6::bigint * interval '1 microsecond', $7::text, $8::uuid)) "
        "ORDER BY r.started_at DESC, r.station DESC, r.id DESC LIMIT $9";
    QByteArray labels;
    // A label filter becomes the object {key: value}; jsonb containment then matches runs whose
    // labels include that pair.
    if (!q.labelKey.isEmpty())
        labels =
            QJsonDocument(QJsonObject{{q.labelKey, q.labelValue}}).toJson(QJsonDocument::Compact);
    auto time = [](const std::optional<QDateTime>& t) {
        // Bounds go as UTC text with milliseconds, so any offset the page sent is already applied.
        return t ? t->toUTC().toString(Qt::ISODateWithMs).toLatin1() : Null();
    };
    // One row more than asked for tells whether another page exists. Example: limit 50 fetches up
    // to 51; with 51 back, 50 are returned and next is the 50th run's key.
    const auto r = Exec(c, sql,
                        {Utf8OrNull(q.station), labels, time(q.since), time(q.until),
                         q.reason ? q.reason->toUtf8() : Null(),
                         q.after ? QByteArray::number(q.after->startedUs) : Null(),
                         q.after ? q.after->station.toUtf8() : Null(),
                         q.after ? Uuid(q.after->id) : Null(), QByteArray::number(q.limit + 1)});
    if (!r) return Failed(c, r.problem());
    QJsonArray runs;
    for (int row = 0; row < std::min(r->Count(), q.limit); ++row)
        runs.append(RunObject(*r, row));
    QJsonObject o{{QStringLiteral("runs"), runs}};
    if (r->Count() > q.limit)
        o[QStringLiteral("next")] = runs.last().toObject()[QStringLiteral("key")];
    return Done(o);
}

Answer RunFacets(central::Connection& c) {
    const auto s = Exec(c, "SELECT name FROM lab.station ORDER BY name", {});
    if (!s) return Failed(c, s.problem());
    // The distinct reasons by a skip scan over the few there are, not a pass over every run.
    const auto r = Exec(c, "SELECT DISTINCT coalesce(end_reason, '') FROM lab.run ORDER BY 1", {});
    if (!r) return Failed(c, r.problem());
    QJsonArray stations, reasons;
    for (int i = 0; i < s->Count(); ++i)
        stations.append(s->Text(i, 0));
    for (int i = 0; i < r->Count(); ++i)
        reasons.append(r->Text(i, 0));
    // The reason '' stands for runs without a reason, the same value "reason=" filters on.
    return Done(QJsonObject{{QStringLiteral("stations"), stations},
                            {QStringLiteral("reasons"), reasons},
                            {QStringLiteral("labels"), QJsonArray::fromStringList(kLabelKeys)}});
}

Answer RunDetail(central::Connection& c, const RunRef& run) {
    const QList<QByteArray> key{run.station.toUtf8(), Uuid(run.id)};
    const auto r =
        Exec(c, QByteArray("SELECT ") + kRunColumns + "WHERE r.station = $1 AND r.id = $2", key);
    if (!r) return Failed(c, r.problem());
    // A missing run is notFound rather than an error, so the page can tell it from a failed query.
    if (r->Count() == 0) {
        Answer a;
        a.notFound = true;
        a.error = QStringLiteral("no such run");
        return a;
    }
    QJsonObject o = RunObject(*r, 0);
    // Events in sequence order and remote stops in time order, capped at 2000 and 100 rows.
    const auto e = Exec(c,
                        "SELECT seq, (extract(epoch FROM at) * 1000)::bigint, kind, "
                        "detail FROM lab.event WHERE station = $1 AND run_id = $2 "
                        "ORDER BY seq LIMIT 2000",
                        key);
    if (!e) return Failed(c, e.problem());
    QJsonArray events;
    for (int i = 0; i < e->Count(); ++i)
        events.append(QJsonObject{{QStringLiteral("at"), e->Text(i, 1).toDouble()},
                                  {QStringLiteral("kind"), e->Text(i, 2)},
                                  {QStringLiteral("detail"), e->Text(i, 3)}});
    o[QStringLiteral("events")] = events;
    const auto s = Exec(c,
                        "SELECT (extract(epoch FROM at) * 1000)::bigint, who, sent, "
                        "detail FROM lab.remote_stop WHERE station = $1 AND run_id = $2 "
                        "ORDER BY at LIMIT 100",
                        key);
    if (!s) return Failed(c, s.problem());
    QJsonArray stops;
    for (int i = 0; i < s->Count(); ++i)
        stops.append(QJsonObject{{QStringLiteral("at"), s->Text(i, 0).toDouble()},
                                 {QStringLiteral("who"), s->Text(i, 1)},
                                 {QStringLiteral("sent"), s->Text(i, 2) == u"t"},
                                 {QStringLiteral("detail"), s->Text(i, 3)}});
    o[QStringLiteral("stops")] = stops;
    return Done(o);
}

// Which summary a span is drawn from: blocks no longer than a column (so a block is placed
// within a column of where its readings are), the largest that fits; 0 for the readings
// themselves.
int BlockSizeFor(qint64 readingsInSpan, int columns) {
    // Example: 1000000 readings over 500 columns is 2000 a column, so blocks of 1024; 20000 is 40
    // a column, so 32; 10000 is 20 a column, so raw readings. max keeps a zero column count from
    // dividing by zero.
    const qint64 perColumn = readingsInSpan / std::max(columns, 1);
    return perColumn >= 1024 ? 1024 : perColumn >= 32 ? 32 : 0;
}

Answer Curve(central::Connection& c, const CurveQuery& q) {
    const QList<QByteArray> key{q.run.station.toUtf8(), Uuid(q.run.id)};
    // The run's first and last reading and its last sequence number: steps down the indexes.
    const auto span = Exec(
        c,
        "SELECT (SELECT floor(extract(epoch FROM at) * 1000)::bigint FROM lab.reading WHERE "
        "station = $1 AND run_id = $2 ORDER BY at LIMIT 1), (SELECT floor(extract(epoch FROM at) "
        "* 1000)::bigint FROM lab.reading WHERE station = $1 AND run_id = $2 ORDER BY at DESC "
        "LIMIT 1), (SELECT seq FROM lab.reading WHERE station = $1 AND run_id = $2 ORDER BY seq "
        "DESC LIMIT 1)",
        key);
    if (!span) return Failed(c, span.problem());
    QJsonObject o;
    // The first reading's time is null only when the run has no readings; the page then gets null
    // bounds and no columns.
    if (span->IsNull(0, 0)) {
        o[QStringLiteral("first")] = QJsonValue();
        o[QStringLiteral("last")] = QJsonValue();
        o[QStringLiteral("columns")] = QJsonArray();
        return Done(o);
    }
    const qint64 first = span->Text(0, 0).toLongLong(), last = span->Text(0, 1).toLongLong();
    o[QStringLiteral("first")] = double(first);
    o[QStringLiteral("last")] = double(last);
    const qint64 from = q.fromMs.value_or(first), to = q.toMs.value_or(last);
    // Readings are about evenly spread in time: a span's share of the run is its share of them.
    const qint64 total = span->Text(0, 2).toLongLong() + 1;
    // Example: a run from 0 to 9999 ms viewed from 2500 to 4999 has share 2500 / 10000 = 0.25; at
    // 400000 readings that is about 100000 in view, 100 a column at 1000 columns, so blocks of 32.
    // The clamps keep share between 1/length and 1 when the span reaches past the run or misses
    // it.
    const double share =
        double(std::max<qint64>(0, std::min(to, last) - std::max(from, first)) + 1) /
        double(last - first + 1);
    int size = BlockSizeFor(qint64(total * std::min(1.0, share)), q.columns);
    // Blocks are filled in before use; if that statement fails the curve is drawn from raw
    // readings and the error is not passed on.
    if (size > 0 && !Exec(c, "SELECT lab.fill_reading_blocks($1, $2)", key)) size = 0;
    // $3 and $4 are from and to in ms, $5 the column count and $6 the block size.
    const QList<QByteArray> params{key[0],
                                   key[1],
                                   QByteArray::number(from),
                                   QByteArray::number(to),
                                   QByteArray::number(q.columns),
                                   QByteArray::number(size)};
    // One row per column of the span. Each reading, or each block of readings, is put in the
    // column of its time (a block by its first reading's); times are whole milliseconds rounded
    // down, so a span from the first reading's time to the last's holds both. The readings
    // come from the index on (station, run_id, at) that holds their values too.
    const char* const columns =
        "SELECT least($5::bigint - 1, (greatest(m0, $3::bigint) - $3::bigint) * $5::bigint / "
        "greatest($4::bigint - $3::bigint + 1, 1)) AS col, min(m0), max(m1), min(vmin), "
        "max(vmax), min(amin), max(amax), min(wmin), max(wmax), sum(n) FROM pieces GROUP BY 1 "
        "ORDER BY 1";
    // A piece's column is (start − from) × columns / (to − from + 1), clamped to the last column,
    // and pieces starting before from go to column 0. Example: from 0, to 999, 10 columns puts a
    // reading at 250 ms in column 2 and one at 999 in column 9. Raw readings cover [from, to + 1
    // ms), each one piece with n = 1 and its values as both min and max.
    const QByteArray raw =
        "SELECT floor(extract(epoch FROM at) * 1000)::bigint AS m0, floor(extract(epoch FROM at) "
        "* 1000)::bigint AS m1, voltage_v AS vmin, voltage_v AS vmax, current_a AS amin, "
        "current_a AS amax, power_w AS wmin, power_w AS wmax, 1 AS n FROM lab.reading WHERE "
        "station = $1 AND run_id = $2 AND at >= timestamptz 'epoch' + $3::bigint * interval '1 "
        "millisecond' AND at < timestamptz 'epoch' + ($4::bigint + 1) * interval '1 millisecond'";
    // With blocks: those of the span, and after the last block kept each reading on its own.
    const QByteArray sql =
        size == 0
            ? "WITH pieces AS (" + raw + " AND $6::int = 0) " + columns
            : "WITH cover AS (SELECT coalesce(max(block), -1) AS b FROM lab.reading_block WHERE "
              "station = $1 AND run_id = $2 AND size = $6::int), pieces AS (SELECT "
              "floor(extract(epoch FROM t0) * 1000)::bigint AS m0, floor(extract(epoch FROM t1) * "
              "1000)::bigint AS m1, vmin, vmax, amin, amax, wmin, wmax, n FROM lab.reading_block "
              "WHERE station = $1 AND run_id = $2 AND size = $6::int AND t0 < timestamptz 'epoch' "
              "+ ($4::bigint + 1) * interval '1 millisecond' AND t1 >= timestamptz 'epoch' + "
              "$3::bigint * interval '1 millisecond' UNION ALL " +
                  raw + " AND seq >= ((SELECT b FROM cover) + 1) * $6::int) " + columns;
    // Without blocks, "$6::int = 0" is always true and keeps all six parameters referenced. With
    // blocks, cover finds the highest stored block index of this size (-1 if none), and blocks
    // overlapping the span are joined with raw readings from sequence (b + 1) × size on. Example:
    // size 32 and highest block 9 take readings from seq 320 on raw.
    const auto r = Exec(c, sql, params);
    if (!r) return Failed(c, r.problem());
    // Column-wise arrays: what the chart takes, and a third of the size of an object per row.
    QJsonArray t0, t1, vmin, vmax, amin, amax, wmin, wmax, n;
    // A column holding no reading has no row, so the arrays can hold fewer entries than q.columns;
    // t0 and t1 place each entry in time.
    for (int i = 0; i < r->Count(); ++i) {
        t0.append(r->Text(i, 1).toDouble());
        t1.append(r->Text(i, 2).toDouble());
        vmin.append(r->Text(i, 3).toDouble());
        vmax.append(r->Text(i, 4).toDouble());
        amin.append(r->Text(i, 5).toDouble());
        amax.append(r->Text(i, 6).toDouble());
        wmin.append(r->Text(i, 7).toDouble());
        wmax.append(r->Text(i, 8).toDouble());
        n.append(r->Text(i, 9).toDouble());
    }
    o[QStringLiteral("from")] = double(from);
    o[QStringLiteral("to")] = double(to);
    // block tells the page which source was used: 0 for raw readings, else the block size.
    o[QStringLiteral("block")] = size;
    o[QStringLiteral("t0")] = t0;
    o[QStringLiteral("t1")] = t1;
    o[QStringLiteral("vmin")] = vmin;
    o[QStringLiteral("vmax")] = vmax;
    o[QStringLiteral("amin")] = amin;
    o[QStringLiteral("amax")] = amax;
    o[QStringLiteral("wmin")] = wmin;
    o[QStringLiteral("wmax")] = wmax;
    o[QStringLiteral("n")] = n;
    return Done(o);
}

Answer CompareRuns(central::Connection& c, const QList<RunRef>& runs, int points) {
    QJsonArray out;
    // Runs are answered in the order asked; the first failure or missing run ends the whole
    // answer.
    for (const RunRef& run : runs) {
        const QList<QByteArray> key{run.station.toUtf8(), Uuid(run.id)};
        const auto head = Exec(
            c, QByteArray("SELECT ") + kRunColumns + "WHERE r.station = $1 AND r.id = $2", key);
        if (!head) return Failed(c, head.problem());
        if (head->Count() == 0) {
            Answer a;
            a.notFound = true;
            a.error = QStringLiteral("no run %1 of station %2")
                          .arg(run.id.toString(QUuid::WithoutBraces), run.station);
            return a;
        }
        // Ampere-hours drawn up to each reading (its current over the time since the one
        // before), then the run cut into `points` equal steps of readings.
        const auto r = Exec(
            c,
            "WITH g AS (SELECT seq, at, voltage_v AS v, current_a AS a, coalesce(extract(epoch "
            "FROM at - lag(at) OVER w), 0) AS dt FROM lab.reading WHERE station = $1 AND run_id "
            "= $2 WINDOW w AS (ORDER BY seq)), c AS (SELECT extract(epoch FROM at - "
            "first_value(at) "
            "OVER w) AS s, v, sum(a * dt) OVER w / 3600 AS ah, ntile($3::int) OVER w AS b FROM g "
            "WINDOW w AS (ORDER BY seq)) SELECT b, max(s), avg(v), max(ah) FROM c GROUP BY b "
            "ORDER BY b",
            {key[0], key[1], QByteArray::number(points)});
        if (!r) return Failed(c, r.problem());
        // dt is seconds since the previous reading (0 for the first), so ah sums current × seconds
        // / 3600: 2 A for 1800 s adds 1 Ah. ntile splits the readings into "points" groups of
        // near-equal count by sequence; a run with fewer readings than points gives fewer groups,
        // and one with none gives empty arrays.
        QJsonArray s, v, ah;
        for (int i = 0; i < r->Count(); ++i) {
            // Per group: its last elapsed second since the first reading, its mean voltage and the
            // Ah reached by its end.
            s.append(r->Text(i, 1).toDouble());
            v.append(r->Text(i, 2).toDouble());
            ah.append(r->Text(i, 3).toDouble());
        }
        QJsonObject o = RunObject(*head, 0);
        o[QStringLiteral("s")] = s;
        o[QStringLiteral("v")] = v;
        o[QStringLiteral("ahCurve")] = ah;
        out.append(o);
    }
    return Done(QJsonObject{{QStringLiteral("runs"), out}});
}

Answer Cycles(central::Connection& c, const QString& key, const QString& value) {
    // The key is checked against the list; the value goes in only inside a JSON parameter.
    if (!IsLabelKey(key)) {
        Answer a;
        a.error = QStringLiteral("not a label");
        return a;
    }
    // Only runs whose cycle label is 1 to 9 digits are taken, so the int cast in ORDER BY sees
    // only digit strings that fit an int. Runs sort by cycle number, then start time, up to 2000.
    const auto r = Exec(c,
                        QByteArray("SELECT ") + kRunColumns +
                            "WHERE r.labels @> $1::jsonb AND r.labels->>'cycle' ~ '^[0-9]{1,9}$' "
                            "ORDER BY (r.labels->>'cycle')::int, r.started_at LIMIT 2000",
                        {QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact)});
    if (!r) return Failed(c, r.problem());
    QJsonArray runs;
    for (int i = 0; i < r->Count(); ++i)
        runs.append(RunObject(*r, i));
    return Done(QJsonObject{{QStringLiteral("runs"), runs}});
}

Answer RecordStop(central::Connection& c, const QString& who, const RunRef& run, bool sent,
                  const QString& detail) {
    // A null run id is stored as NULL run_id; sent goes as the text true or false.
    const auto r =
        Exec(c,
             "INSERT INTO lab.remote_stop (who, station, run_id, sent, "
             "detail) VALUES ($1, $2, $3, $4, $5)",
             {QByteArray("") + who.toUtf8(), run.station.toUtf8(),
              run.id.isNull() ? Null() : Uuid(run.id),
              sent ? QByteArray("true") : QByteArray("false"), QByteArray("") + detail.toUtf8()});
    if (!r) return Failed(c, r.problem());
    return Done(QJsonObject{{QStringLiteral("recorded"), true}});
}

} // namespace web
