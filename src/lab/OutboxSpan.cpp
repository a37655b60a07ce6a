#include "lab/OutboxSpan.h"

#include "lab/OutboxRows.h"
#include "lab/RunOutbox.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"

#include <functional>

namespace lab {

namespace {

// The condition on a table's rows (by its alias) of being in the span: four parameters, the
// outbox numbers after which and up to which to look, and the span's start and end.
QString InSpan(const char* alias) {
    return QStringLiteral("%1.n > ? AND %1.n <= ? AND %1.at_utc >= ? AND %1.at_utc < ?")
        .arg(QLatin1String(alias));
}

void Bind(TADOQuery& q, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i)
        q.SetParameter(i, values[i]);
}

} // namespace

OutboxSpan::OutboxSpan(std::unique_ptr<TADOConnection> connection, const QDateTime& since,
                       const std::optional<QDateTime>& until)
    : connection_(std::move(connection)), since_(outbox::Utc(since)),
      // Every time the outbox writes sorts before this.
      until_(until ? outbox::Utc(*until) : QStringLiteral("9999")) {
    connection_->SetBusyTimeout(10000);
    PrepareOutbox(*connection_);
    TADOQuery q;
    q.SetConnection(connection_.get());
    // Readings are numbered as they are taken, so the span is one stretch of numbers (give or
    // take a clock set back): later reads walk that stretch by the key alone.
    auto bounds = [&](const char* table, std::int64_t* after, std::int64_t* last,
                      std::int64_t* count) {
        q.SetSQL(QStringLiteral("SELECT coalesce(min(n), 1) - 1, coalesce(max(n), 0), count(*) "
                                "FROM %1 WHERE at_utc >= ? AND at_utc < ?")
                     .arg(QLatin1String(table)));
        Bind(q, {since_, until_});
        q.Open();
        *after = q.Value(0, 0).toLongLong();
        *last = q.Value(0, 1).toLongLong();
        *count = q.Value(0, 2).toLongLong();
    };
    bounds("lab_reading", &readingsAfter_, &readingsLast_, &readings_);
    bounds("lab_event", &eventsAfter_, &eventsLast_, &events_);
    // The runs: begun or ended in the span, or with readings or events in it.
    q.SetSQL(QStringLiteral(
                 "SELECT run_id, station FROM lab_run WHERE (started_utc >= ? AND started_utc < ?) "
                 "OR (ended_utc >= ? AND ended_utc < ?) OR run_id IN (SELECT g.run_id FROM "
                 "lab_reading g WHERE %1) OR run_id IN (SELECT e.run_id FROM lab_event e WHERE "
                 "%2) ORDER BY started_utc")
                 .arg(InSpan("g"), InSpan("e")));
    Bind(q, {since_, until_, since_, until_, qint64(readingsAfter_), qint64(readingsLast_), since_,
             until_, qint64(eventsAfter_), qint64(eventsLast_), since_, until_});
    q.Open();
    for (int row = 0; row < q.RecordCount(); ++row)
        runs_[q.Value(row, 1).toString()] << QUuid(q.Value(row, 0).toString());
}

OutboxSpan::~OutboxSpan() = default;

qsizetype OutboxSpan::Runs() const {
    qsizetype n = 0;
    for (const QList<QUuid>& ids : runs_)
        n += ids.size();
    return n;
}

platform::Result<central::Batch> OutboxSpan::Next(int maxRows) {
    central::Batch out;
    central::Batch* const batch = &out;
    batch->readingMark = readingsAfter_;
    batch->eventMark = eventsAfter_;
    try {
        TADOConnection& c = *connection_;
        TADOQuery q;
        q.SetConnection(&c);
        const QVariantList readingSpan = {qint64(readingsAfter_), qint64(readingsLast_), since_,
                                          until_};
        const QVariantList eventSpan = {qint64(eventsAfter_), qint64(eventsLast_), since_, until_};
        // One station's batch at a time: that of the next reading, else of the next event, else
        // of runs not sent yet.
        q.SetSQL(QStringLiteral("SELECT coalesce((SELECT r.station FROM lab_reading g JOIN lab_run "
                                "r ON r.run_id = g.run_id WHERE %1 ORDER BY g.n LIMIT 1), (SELECT "
                                "r.station FROM lab_event e JOIN lab_run r ON r.run_id = e.run_id "
                                "WHERE %2 ORDER BY e.n LIMIT 1))")
                     .arg(InSpan("g"), InSpan("e")));
        Bind(q, readingSpan + eventSpan);
        q.Open();
        QString station = q.Value(0, 0).toString();
        if (station.isEmpty()) {
            for (auto it = runs_.cbegin(); it != runs_.cend() && station.isEmpty(); ++it)
                for (const QUuid& id : it.value())
                    if (!runsSent_.contains(id)) station = it.key();
        }
        if (station.isEmpty()) return out;
        batch->station = station;

        // Rows in order up to the first of another station (it goes in a batch of its own).
        auto take = [&](const char* table, const char* alias, const char* columns,
                        const QVariantList& span, const std::function<void(int)>& add) {
            q.SetSQL(QStringLiteral("SELECT %2.n, coalesce(r.station, ''), %3 FROM %1 %2 LEFT "
                                    "JOIN lab_run r ON r.run_id = %2.run_id WHERE %4 ORDER BY "
                                    "%2.n LIMIT ?")
                         .arg(QLatin1String(table), QLatin1String(alias),
                              outbox::Qualified(alias, columns), InSpan(alias)));
            Bind(q, span + QVariantList{maxRows + 1});
            q.Open();
            for (int row = 0; row < q.RecordCount(); ++row) {
                if (row == maxRows || q.Value(row, 1).toString() != station) {
                    batch->full = true;
                    return;
                }
                add(row);
            }
        };
        take("lab_reading", "g", outbox::kReadingColumns, readingSpan, [&](int row) {
            batch->readings << outbox::ReadingAt(q, row, 2);
            batch->readingMark = q.Value(row, 0).toLongLong();
        });
        take("lab_event", "e", outbox::kEventColumns, eventSpan, [&](int row) {
            batch->events << outbox::EventAt(q, row, 2);
            batch->eventMark = q.Value(row, 0).toLongLong();
        });

        // The station's runs the store has not been sent yet, with their ends: a store that
        // lost them gets them whole, and one that holds them keeps what it has.
        for (const QUuid& id : runs_.value(station)) {
            if (runsSent_.contains(id)) continue;
            q.SetSQL(QStringLiteral("SELECT %1 FROM lab_run WHERE run_id = ?")
                         .arg(QLatin1String(outbox::kRunColumns)));
            Bind(q, {outbox::Id(id)});
            q.Open();
            if (!q.IsEmpty()) batch->runs << outbox::RunAt(q, 0, true);
        }
        batch->pending = OutboxPending(c);
        return out;
    } catch (const std::exception& failure) {
        return OutboxProblem(QStringLiteral("read the log's runs"), failure);
    }
}

platform::Status OutboxSpan::Acknowledge(const central::Batch& batch) {
    readingsAfter_ = batch.readingMark;
    eventsAfter_ = batch.eventMark;
    for (const central::RunRow& r : batch.runs)
        runsSent_.insert(r.id);
    return platform::Done();
}

} // namespace lab
