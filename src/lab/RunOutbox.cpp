#include "lab/RunOutbox.h"

#include "lab/OutboxRows.h"
#include "run/Labels.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "store/DatabaseError.h"

#include <functional>

namespace lab {

namespace {

const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS lab_run (run_id TEXT PRIMARY KEY, station TEXT NOT NULL, "
    "started_utc TEXT NOT NULL, min_voltage_v REAL NOT NULL, interval_ms INTEGER NOT NULL, "
    "ended_utc TEXT, end_reason TEXT, end_detail TEXT, ah REAL, wh REAL, readings INTEGER, "
    "last_reading INTEGER, last_event INTEGER, uploaded INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS lab_reading (n INTEGER PRIMARY KEY AUTOINCREMENT, "
    "run_id TEXT NOT NULL, seq INTEGER NOT NULL, at_utc TEXT NOT NULL, current_a REAL NOT NULL, "
    "voltage_v REAL NOT NULL, power_w REAL NOT NULL, UNIQUE (run_id, seq))",
    "CREATE TABLE IF NOT EXISTS lab_event (n INTEGER PRIMARY KEY AUTOINCREMENT, "
    "run_id TEXT NOT NULL, seq INTEGER NOT NULL, at_utc TEXT NOT NULL, kind TEXT NOT NULL, "
    "detail TEXT NOT NULL, UNIQUE (run_id, seq))",
    // How far the central store has received the readings and the events (their n).
    "CREATE TABLE IF NOT EXISTS lab_upload (name TEXT PRIMARY KEY, upto INTEGER NOT NULL)",
};

using outbox::Exec;
using outbox::Id;
using outbox::Utc;

// Runs `work` in one transaction; rolls back and raises again on failure. Inside a transaction
// the caller began (the log's own writer's, with a reading's row), `work` is part of that one.
template <class Work> void InTransaction(TADOConnection& c, Work work) {
    if (c.InTransaction()) {
        work();
        return;
    }
    Exec(c, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        work();
        Exec(c, QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            Exec(c, QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

std::int64_t Cursor(TADOConnection& c, const QString& name) {
    TADOQuery q;
    q.SetConnection(&c);
    q.SetSQL(QStringLiteral("SELECT upto FROM lab_upload WHERE name = ?"));
    q.SetParameter(0, name);
    q.Open();
    return q.IsEmpty() ? 0 : q.Field(0).toLongLong();
}

// Opens sql (two parameters: the last number sent, the most rows) over the rows of one outbox
// table after `from` and hands each of at most maxRows to take; `full` when more are waiting.
void ReadAfter(TADOQuery& q, const QString& sql, std::int64_t from, int maxRows, bool* full,
               const std::function<void(int row)>& take) {
    q.SetSQL(sql);
    q.SetParameter(0, qint64(from));
    q.SetParameter(1, maxRows + 1);
    q.Open();
    for (int row = 0; row < q.RecordCount(); ++row) {
        if (row == maxRows) {
            *full = true;
            return;
        }
        take(row);
    }
}

} // namespace

LogOpener ProgramLog() {
    return [] {
        auto c = std::make_unique<TADOConnection>();
        TDataModdulADO::ConfigureConnection(*c);
        return c;
    };
}

void PrepareOutbox(TADOConnection& c) {
    if (!c.Connected()) c.Open();
    for (const char* sql : kTables)
        Exec(c, QString::fromLatin1(sql));
    // A log from before runs had labels gets the column (under the write lock, since the
    // writer's and the uploader's connections prepare at once).
    auto hasLabels = [&] {
        TADOQuery q;
        q.SetConnection(&c);
        q.SetSQL(QStringLiteral("PRAGMA table_info(lab_run)"));
        q.Open();
        for (int row = 0; row < q.RecordCount(); ++row)
            if (q.Value(row, 1).toString() == QLatin1String("labels")) return true;
        return false;
    };
    if (hasLabels()) return;
    InTransaction(c, [&] {
        if (!hasLabels())
            Exec(c, QStringLiteral(
                        "ALTER TABLE lab_run ADD COLUMN labels TEXT NOT NULL DEFAULT '{}'"));
    });
}

std::function<void(TADOConnection&)> AlongWriteOf(QList<Entry> entries,
                                                  std::shared_ptr<std::atomic<quint64>> prepared) {
    return [entries = std::move(entries), prepared](TADOConnection& c) {
        try {
            // The tables are looked for once per connection to the file.
            if (prepared->load() != c.Session()) {
                PrepareOutbox(c);
                prepared->store(c.Session());
            }
            WriteEntries(c, entries);
        } catch (...) {
            // Undone with the transaction: looked for again at the next write.
            prepared->store(0);
            throw;
        }
    };
}

void WriteEntries(TADOConnection& c, const QList<Entry>& entries) {
    InTransaction(c, [&] {
        for (const Entry& entry : entries) {
            if (const auto* begun = std::get_if<RunBegun>(&entry)) {
                const central::RunRow& r = begun->run;
                Exec(
                    c,
                    QStringLiteral("INSERT OR IGNORE INTO lab_run (run_id, station, started_utc, "
                                   "min_voltage_v, interval_ms, labels) VALUES (?, ?, ?, ?, ?, ?)"),
                    {Id(r.id), r.station, Utc(r.startedUtc), r.minVoltage, r.intervalMs,
                     QString::fromUtf8(run::LabelsJson(r.labels))});
            } else if (const auto* reading = std::get_if<central::ReadingRow>(&entry)) {
                Exec(c,
                     QStringLiteral("INSERT OR IGNORE INTO lab_reading (run_id, seq, at_utc, "
                                    "current_a, voltage_v, power_w) VALUES (?, ?, ?, ?, ?, ?)"),
                     {Id(reading->run), qint64(reading->seq), Utc(reading->atUtc), reading->amps,
                      reading->volts, reading->watts});
            } else if (const auto* event = std::get_if<central::EventRow>(&entry)) {
                Exec(c,
                     QStringLiteral("INSERT OR IGNORE INTO lab_event (run_id, seq, at_utc, kind, "
                                    "detail) VALUES (?, ?, ?, ?, ?)"),
                     {Id(event->run), qint64(event->seq), Utc(event->atUtc), event->kind,
                      event->detail});
            } else {
                const central::RunRow& r = std::get<RunFinished>(entry).run;
                Exec(c,
                     QStringLiteral(
                         "UPDATE lab_run SET ended_utc = ?, end_reason = ?, end_detail = ?, "
                         "ah = ?, wh = ?, readings = ?, "
                         "last_reading = (SELECT coalesce(max(n), 0) FROM lab_reading), "
                         "last_event = (SELECT coalesce(max(n), 0) FROM lab_event) "
                         "WHERE run_id = ? AND ended_utc IS NULL"),
                     {Utc(r.endedUtc.value_or(QDateTime())), r.endReason, r.endDetail, r.ah, r.wh,
                      qint64(r.readings), Id(r.id)});
            }
        }
    });
}

OutboxBacklog::OutboxBacklog(std::unique_ptr<TADOConnection> connection)
    : connection_(std::move(connection)) {
    // The uploader's thread may wait for the writer's and the poll's short transactions.
    connection_->SetBusyTimeout(10000);
    PrepareOutbox(*connection_);
    // What is noted here is only how far uploads reached: after a power cut the last notes may
    // be missing, and their rows are sent again and ignored by the store.
    Exec(*connection_, QStringLiteral("PRAGMA synchronous=NORMAL"));
}

OutboxBacklog::~OutboxBacklog() = default;

platform::Problem OutboxProblem(const QString& what, const std::exception& failure) {
    // SQLITE_BUSY and SQLITE_LOCKED, also as extended codes.
    const auto* database = dynamic_cast<const EDatabaseError*>(&failure);
    const int code = database != nullptr ? database->Code() & 0xff : 0;
    return {what, QString::fromUtf8(failure.what()), {}, code == 5 || code == 6};
}

platform::Result<central::Batch> OutboxBacklog::Next(int maxRows) {
    central::Batch out;
    central::Batch* const batch = &out;
    try {
        TADOConnection& c = *connection_;
        const std::int64_t readingsFrom = Cursor(c, QStringLiteral("reading"));
        const std::int64_t eventsFrom = Cursor(c, QStringLiteral("event"));
        batch->readingMark = readingsFrom;
        batch->eventMark = eventsFrom;

        TADOQuery q;
        q.SetConnection(&c);
        // A batch is one station's: the station of the oldest reading waiting, else of the oldest
        // event, else of the oldest run. A log kept under another name before (a renamed
        // station) sends that name's rows in batches of their own.
        q.SetSQL(QStringLiteral(
            "SELECT coalesce((SELECT r.station FROM lab_reading g JOIN lab_run r ON r.run_id = "
            "g.run_id WHERE g.n > ? ORDER BY g.n LIMIT 1), (SELECT r.station FROM lab_event e "
            "JOIN lab_run r ON r.run_id = e.run_id WHERE e.n > ? ORDER BY e.n LIMIT 1), "
            "(SELECT station FROM lab_run WHERE uploaded = 0 OR (uploaded = 1 AND ended_utc IS NOT "
            "NULL) ORDER BY started_utc LIMIT 1))"));
        q.SetParameter(0, qint64(readingsFrom));
        q.SetParameter(1, qint64(eventsFrom));
        q.Open();
        if (q.IsEmpty() || q.Field(0).isNull()) return out;
        const QString station = batch->station = q.Field(0).toString();
        // Rows of another station end the batch's share of their table.
        bool otherStation = false;
        auto ours = [&](int row, int column) {
            if (otherStation || q.Value(row, column).toString() != station) {
                otherStation = true;
                batch->full = true;
                return false;
            }
            return true;
        };

        ReadAfter(
            q,
            QStringLiteral("SELECT g.n, %1, coalesce(r.station, '') FROM lab_reading g "
                           "LEFT JOIN lab_run r ON r.run_id = g.run_id WHERE g.n > ? ORDER BY g.n "
                           "LIMIT ?")
                .arg(outbox::Qualified("g", outbox::kReadingColumns)),
            readingsFrom, maxRows, &batch->full, [&](int row) {
                if (!ours(row, 7)) return;
                batch->readings << outbox::ReadingAt(q, row, 1);
                batch->readingMark = q.Value(row, 0).toLongLong();
            });

        otherStation = false;
        ReadAfter(q,
                  QStringLiteral(
                      "SELECT e.n, %1, coalesce(r.station, '') FROM lab_event e LEFT "
                      "JOIN lab_run r ON r.run_id = e.run_id WHERE e.n > ? ORDER BY e.n LIMIT ?")
                      .arg(outbox::Qualified("e", outbox::kEventColumns)),
                  eventsFrom, maxRows, &batch->full, [&](int row) {
                      if (!ours(row, 6)) return;
                      batch->events << outbox::EventAt(q, row, 1);
                      batch->eventMark = q.Value(row, 0).toLongLong();
                  });

        // The station's runs whose start the store lacks, and its ended runs whose last reading
        // and event go with this batch or went before it.
        q.SetSQL(QStringLiteral("SELECT %1, ended_utc IS NOT NULL AND last_reading <= ? AND "
                                "last_event <= ? FROM lab_run WHERE station = ? AND (uploaded = 0 "
                                "OR (uploaded = 1 AND ended_utc IS NOT NULL AND last_reading <= ? "
                                "AND last_event <= ?)) ORDER BY started_utc")
                     .arg(QLatin1String(outbox::kRunColumns)));
        const QVariantList params = {qint64(batch->readingMark), qint64(batch->eventMark), station,
                                     qint64(batch->readingMark), qint64(batch->eventMark)};
        for (int i = 0; i < params.size(); ++i)
            q.SetParameter(i, params[i]);
        q.Open();
        for (int row = 0; row < q.RecordCount(); ++row)
            batch->runs << outbox::RunAt(q, row, q.Value(row, 12).toLongLong() != 0);

        q.SetSQL(QStringLiteral("SELECT count(*) FROM lab_reading WHERE n > ?"));
        q.SetParameter(0, qint64(batch->readingMark));
        q.Open();
        batch->pending = q.Field(0).toLongLong();
        return out;
    } catch (const std::exception& failure) {
        return OutboxProblem(QStringLiteral("read the local outbox"), failure);
    }
}

platform::Status OutboxBacklog::Acknowledge(const central::Batch& batch) {
    try {
        TADOConnection& c = *connection_;
        InTransaction(c, [&] {
            const QString mark =
                QStringLiteral("INSERT OR REPLACE INTO lab_upload (name, upto) VALUES (?, ?)");
            Exec(c, mark, {QStringLiteral("reading"), qint64(batch.readingMark)});
            Exec(c, mark, {QStringLiteral("event"), qint64(batch.eventMark)});
            for (const central::RunRow& r : batch.runs)
                Exec(c, QStringLiteral("UPDATE lab_run SET uploaded = ? WHERE run_id = ?"),
                     {r.endedUtc ? 2 : 1, Id(r.id)});
        });
        return platform::Done();
    } catch (const std::exception& failure) {
        return OutboxProblem(QStringLiteral("note the upload in the local outbox"), failure);
    }
}

QList<central::ReadingRow> OutboxReadings(TADOConnection& c, const QUuid& run) {
    TADOQuery q;
    q.SetConnection(&c);
    q.SetSQL(QStringLiteral("SELECT %1 FROM lab_reading WHERE run_id = ? ORDER BY seq")
                 .arg(QLatin1String(outbox::kReadingColumns)));
    q.SetParameter(0, Id(run));
    q.Open();
    QList<central::ReadingRow> out;
    for (int row = 0; row < q.RecordCount(); ++row)
        out << outbox::ReadingAt(q, row, 0);
    return out;
}

std::int64_t OutboxPending(TADOConnection& c) {
    TADOQuery q;
    q.SetConnection(&c);
    q.SetSQL(QStringLiteral("SELECT count(*) FROM lab_reading WHERE n > coalesce((SELECT upto "
                            "FROM lab_upload WHERE name = 'reading'), 0)"));
    q.Open();
    return q.Field(0).toLongLong();
}

} // namespace lab
