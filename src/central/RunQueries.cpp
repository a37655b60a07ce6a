/*
 * Reads runs and their readings back from the central store. ListRuns and FindRuns both select
 * kRunColumns and turn each row into a RunListing through Listing, which reads the columns by
 * position, so the select list and Listing's indexes must change together. Every query goes
 * through Fetch, which asks for full float digits first and renames a failure as the caller's
 * task. RunHeader turns one listing into the lines written ahead of an exported run. RunReadings
 * walks a run's readings by sequence number, holding one page and fetching another only when a row
 * outside it is asked for.
 */
#include "central/RunQueries.h"

#include "central/Connection.h"
#include "central/SqlArrays.h"
#include "central/StoreProblem.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace central {

namespace {

// Times travel as epoch milliseconds, numbers with every digit: nothing depends on the
// session's time zone or output settings.
const char* const kRunColumns =
    "r.id, r.station, (extract(epoch FROM r.started_at) * 1000)::bigint, "
    "(extract(epoch FROM r.ended_at) * 1000)::bigint, "
    "(SELECT (extract(epoch FROM g.at) * 1000)::bigint FROM lab.reading g WHERE g.station = "
    "r.station AND g.run_id = r.id ORDER BY g.seq DESC LIMIT 1), coalesce(r.end_reason, ''), "
    "r.ah::text, r.wh::text, coalesce(r.readings, (SELECT count(*) FROM lab.reading g WHERE "
    "g.station = r.station AND g.run_id = r.id)), r.labels::text "
    "FROM lab.run r";

// A NULL column gives an invalid QDateTime, which is how a run with no readings shows an empty
// last reading; otherwise the text is read as epoch milliseconds in UTC.
QDateTime Ms(const Rows& r, int row, int column) {
    return r.IsNull(row, column)
               ? QDateTime()
               : QDateTime::fromMSecsSinceEpoch(r.Text(row, column).toLongLong(), Qt::UTC);
}

// NULL stays distinct from zero: a run whose ah was never stored gives no value rather than 0.
std::optional<double> Number(const Rows& r, int row, int column) {
    if (r.IsNull(row, column)) return std::nullopt;
    return r.Text(row, column).toDouble();
}

// Each value goes through QJsonValue::toString, so a label stored as a number or boolean comes out
// empty; text that is not a JSON object gives an empty map.
QMap<QString, QString> LabelsOf(const QByteArray& json) {
    QMap<QString, QString> out;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

// The filter's labels as compact JSON for the jsonb containment test, so {"cell":"A1"} keeps the
// runs whose labels hold at least that pair.
QByteArray LabelsJsonOf(const QMap<QString, QString>& labels) {
    QJsonObject o;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Column 3 is checked here so that endedUtc stays unset for a run without an end, whereas
// lastReadingUtc takes the invalid time as it is. Column 8 prefers the stored count and otherwise
// counts the rows, so a run still going shows how many readings it has so far.
RunListing Listing(const Rows& r, int row) {
    RunListing l;
    l.id = QUuid(r.Text(row, 0));
    l.station = r.Text(row, 1);
    l.startedUtc = Ms(r, row, 2);
    if (!r.IsNull(row, 3)) l.endedUtc = Ms(r, row, 3);
    l.lastReadingUtc = Ms(r, row, 4);
    l.endReason = r.Text(row, 5);
    l.ah = Number(r, row, 6);
    l.wh = Number(r, row, 7);
    l.readings = r.Text(row, 8).toLongLong();
    l.labels = LabelsOf(r.Bytes(row, 9));
    return l;
}

// Numbers come with every digit; the problem is told as `what`.
platform::Result<Rows> Fetch(Connection& c, const QString& what, const QByteArray& sql,
                             const QList<QByteArray>& params) {
    (void)c.Exec("SET extra_float_digits = 3");
    // The SET's own result is not looked at; the query runs on the same session either way.
    auto r = c.Exec(sql, params);
    if (!r) return While(what, r.problem());
    return r;
}

QList<RunListing> Listings(const Rows& r) {
    QList<RunListing> runs;
    for (int row = 0; row < r.Count(); ++row)
        runs.append(Listing(r, row));
    return runs;
}

} // namespace

// Each unset filter field is sent as a null QByteArray, and each clause has an IS NULL arm that
// then lets every run through. Sorting by station after the start time gives runs started at the
// same instant a fixed order.
platform::Result<QList<RunListing>> ListRuns(Connection& c, const RunFilter& f) {
    QByteArray sql = QByteArray("SELECT ") + kRunColumns +
                     " WHERE ($1::text IS NULL OR r.station = $1) AND ($2::timestamptz IS NULL "
                     "OR r.started_at >= $2) AND ($3::timestamptz IS NULL OR r.started_at < $3) "
                     "AND ($4::jsonb IS NULL OR r.labels @> $4) "
                     "ORDER BY r.started_at, r.station";
    // Times go as TimeText, ISO with 'Z', so timestamptz reads the same instant whatever the
    // session's time zone.
    const auto r = Fetch(
        c, QStringLiteral("list the runs of the lab store at %1").arg(c.Server()), sql,
        {f.station.isEmpty() ? QByteArray() : f.station.toUtf8(),
         f.since ? TimeText(*f.since) : QByteArray(), f.until ? TimeText(*f.until) : QByteArray(),
         f.labels.isEmpty() ? QByteArray() : LabelsJsonOf(f.labels)});
    if (!r) return r.problem();
    return Listings(*r);
}

// With station empty, every station's run of that id, sorted by station; the caller decides what
// two or more mean.
platform::Result<QList<RunListing>> FindRuns(Connection& c, const QString& station,
                                             const QUuid& id) {
    const auto r =
        Fetch(c,
              QStringLiteral("find run %1 in the lab store at %2")
                  .arg(id.toString(QUuid::WithoutBraces), c.Server()),
              QByteArray("SELECT ") + kRunColumns +
                  " WHERE r.id = $1 AND ($2::text IS NULL OR r.station = $2) ORDER BY r.station",
              {UuidText(id), station.isEmpty() ? QByteArray() : station.toUtf8()});
    if (!r) return r.problem();
    return Listings(*r);
}

// An invalid time gives an empty cell. A run without an end shows an empty Ended and '(no end)' as
// its End, and its endReason is not shown.
QList<QStringList> RunHeader(const RunListing& run) {
    auto utc = [](const QDateTime& t) {
        return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
    };
    QList<QStringList> out{
        {QStringLiteral("Run"), run.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("Station"), run.station},
        {QStringLiteral("Started"), utc(run.startedUtc)},
        {QStringLiteral("Ended"), run.endedUtc ? utc(*run.endedUtc) : QString()},
        {QStringLiteral("End"), run.endedUtc ? run.endReason : QStringLiteral("(no end)")}};
    // Only these labels, in this order, reach the header; other keys and empty values are left
    // out.
    static const char* const keys[] = {"device",  "cell",  "batch", "operator",
                                       "profile", "cycle", "note"};
    for (const char* key : keys) {
        QString value = run.labels.value(QLatin1String(key));
        if (value.isEmpty()) continue;
        static const QString formula = QStringLiteral("=+-@\t\r");
        // value is not empty here, so its first character exists; for example -5 C becomes '-5 C.
        if (formula.contains(value[0])) value.prepend(u'\'');
        QString name = QLatin1String(key);
        name[0] = name[0].toUpper();
        out.append({name, value});
    }
    return out;
}

// Keeps a reference to the connection, which must outlive the object; the page starts empty at row
// 0, so the first At fetches.
RunReadings::RunReadings(Connection& connection, const QString& station, const QUuid& run,
                         int pageRows)
    : connection_(connection), station_(station), run_(run), pageRows_(pageRows) {}

platform::Result<std::int64_t> RunReadings::Count() {
    const auto r = Fetch(connection_, What(),
                         "SELECT count(*) FROM lab.reading WHERE station = $1 AND run_id = $2",
                         {station_.toUtf8(), UuidText(run_)});
    if (!r) return r.problem();
    return std::int64_t(r->Text(0, 0).toLongLong());
}

QString RunReadings::What() const {
    return QStringLiteral("read the readings of run %1 of station %2 from the lab store")
        .arg(run_.toString(QUuid::WithoutBraces), station_);
}

platform::Result<ReadingRow> RunReadings::At(std::int64_t row) {
    // Worked with pages of 10000: At(0) fetches seq > -1 and holds rows 0 to 9999; At(10000) is
    // the row just past the page, so it fetches after the last seq held; At(5) then restarts from
    // the front; At(25000) from the front fetches three pages, skipping two, before it finds the
    // row.
    if (row < pageFirst_ || row >= pageFirst_ + page_.size()) {
        // The next page follows the last seq held; anything else starts from the front.
        const bool next = row == pageFirst_ + page_.size() && !page_.isEmpty();
        std::int64_t first = next ? row : 0;
        const std::int64_t afterSeq = next ? page_.last().seq : -1;
        QList<ReadingRow> page;
        // Each pass seeks past the last seq seen rather than using an OFFSET, and first counts the
        // rows skipped so far.
        for (std::int64_t after = afterSeq;;) {
            const auto r =
                Fetch(connection_, What(),
                      "SELECT seq, (extract(epoch FROM at) * 1000)::bigint, current_a, "
                      "voltage_v, power_w FROM lab.reading WHERE station = $1 AND run_id = $2 "
                      "AND seq > $3 ORDER BY seq LIMIT $4",
                      {station_.toUtf8(), UuidText(run_), QByteArray::number(qlonglong(after)),
                       QByteArray::number(pageRows_)});
            if (!r) return r.problem();
            page.clear();
            for (int i = 0; i < r->Count(); ++i)
                page << ReadingRow{run_,
                                   r->Text(i, 0).toLongLong(),
                                   Ms(*r, i, 1),
                                   r->Text(i, 2).toDouble(),
                                   r->Text(i, 3).toDouble(),
                                   r->Text(i, 4).toDouble()};
            // An empty page is the end of the run; a page holding the row ends the walk.
            if (page.isEmpty() || row < first + page.size()) break;
            first += page.size();
            after = page.last().seq;
        }
        // Reached only when the run ran out before the row; the count of rows read goes into the
        // message. page_ and pageFirst_ keep the last good page both on this and on a failed
        // fetch.
        if (row >= first + page.size())
            return platform::Problem::Fault(
                What(),
                QStringLiteral("it has no reading %1 (%2 read)").arg(row).arg(first + page.size()));
        page_ = page;
        pageFirst_ = first;
    }
    return page_[row - pageFirst_];
}

} // namespace central
