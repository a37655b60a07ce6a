#include "Uploader.h"

#include "Clock.h"
#include "Connection.h"
#include "Conninfo.h"
#include "SqlArrays.h"

#include <QSet>
#include <algorithm>

namespace central {

Uploader::Uploader(Options options, BacklogFactory makeBacklog, QObject* parent)
    : QObject(parent), options_(std::move(options)), makeBacklog_(std::move(makeBacklog)) {}

Uploader::~Uploader() {
    Stop();
}

void Uploader::Start() {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void Uploader::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (Connection* c = connection_.load()) c->Interrupt();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Uploader::Nudge() {
    {
        std::lock_guard lock(mutex_);
        nudged_ = true;
    }
    wake_.notify_all();
}

bool Uploader::Pause(int ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || nudged_; });
    nudged_ = false;
    return !stopping_;
}

void Uploader::Report(bool reachable, const QString& note) {
    reachable_ = reachable;
    if (reachable == lastReachable_) return;
    lastReachable_ = reachable;
    QMetaObject::invokeMethod(
        this, [this, reachable, note] { emit ReachableChanged(reachable, note); },
        Qt::QueuedConnection);
}

void Uploader::Loop() {
    Connection connection;
    {
        std::lock_guard lock(mutex_);
        connection_ = &connection;
        if (stopping_) connection.Interrupt();
    }
    const QString where = DescribeConninfo(options_.conninfo);
    std::unique_ptr<Backlog> backlog;
    QSet<QString> monthsReady;
    int retryMs = options_.retryMinMs;
    // A failure is said (once), then waited out, a little longer each time.
    auto failed = [&](const QString& note) {
        Report(false, note.simplified());
        const bool go = Pause(retryMs);
        retryMs = std::min(retryMs * 2, options_.retryMaxMs);
        return go;
    };
    while (!stopping_) {
        QString error;
        if (!backlog) {
            backlog = makeBacklog_(&error);
            if (!backlog) {
                if (!failed(QStringLiteral("cannot open the local outbox: %1").arg(error))) break;
                continue;
            }
        }
        Batch batch;
        if (!backlog->Next(options_.maxRows, &batch, &error)) {
            backlog.reset();
            if (!failed(QStringLiteral("cannot read the local outbox: %1").arg(error))) break;
            continue;
        }
        if (batch.IsEmpty()) {
            ++caughtUp_;
            if (!Pause(options_.periodMs)) break;
            continue;
        }
        if (!connection.IsOpen()) {
            monthsReady.clear();
            if (!connection.Open(options_.conninfo, options_.applicationName,
                                 options_.connectTimeoutMs, &error)) {
                if (!failed(QStringLiteral("central store (%1) unreachable: %2").arg(where, error)))
                    break;
                continue;
            }
            // The server side of a vanished connection: keep-alives find it, and its open
            // transaction is ended. A server or pooler that refuses these keeps its own.
            connection.Exec(QStringLiteral("SET idle_in_transaction_session_timeout = %1; "
                                           "SET tcp_keepalives_idle = 10; "
                                           "SET tcp_keepalives_interval = 5; "
                                           "SET tcp_keepalives_count = 3")
                                .arg(options_.idleInTransactionMs)
                                .toUtf8(),
                            {}, options_.statementTimeoutMs);
        }
        // A new month's partition is made outside the batch's transaction: making it locks
        // the whole table for a moment, which must not wait on rows this batch holds.
        bool lost = false;
        for (const ReadingRow& r : batch.readings) {
            const QString month = r.atUtc.toUTC().toString(QStringLiteral("yyyy-MM"));
            if (monthsReady.contains(month)) continue;
            const Result made = connection.Exec("SELECT lab.month_ready($1)", {TimeText(r.atUtc)},
                                                options_.statementTimeoutMs);
            if (!made.Ok()) {
                error = made.Error();
                lost = made.ConnectionLost();
                break;
            }
            monthsReady.insert(month);
        }
        if (error.isEmpty() && !Send(connection, batch, &error, &lost) && !lost)
            connection.Exec("ROLLBACK", {}, options_.statementTimeoutMs);
        if (!error.isEmpty()) {
            const QString note = lost ? QStringLiteral("central store (%1) unreachable: %2")
                                      : QStringLiteral("central store (%1) refuses the upload: %2");
            if (!failed(note.arg(where, error))) break;
            continue;
        }
        const qint64 committed = platform::MonotonicMs();
        if (!backlog->Acknowledge(batch, &error)) {
            // The store holds the rows; they are sent again and ignored there.
            backlog.reset();
            if (!failed(
                    QStringLiteral("cannot note the upload in the local outbox: %1").arg(error)))
                break;
            continue;
        }
        readingsSent_ += batch.readings.size();
        ++batches_;
        if (hook_) hook_(batch, committed);
        retryMs = options_.retryMinMs;
        Report(true, QStringLiteral("central store (%1) reachable").arg(where));
        if (!batch.full && !Pause(options_.periodMs)) break;
    }
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
}

bool Uploader::Send(Connection& c, const Batch& batch, QString* error, bool* lost) {
    const int timeout = options_.statementTimeoutMs;
    auto run = [&](const QByteArray& sql, const QList<QByteArray>& params = {}) {
        const Result r = c.Exec(sql, params, timeout);
        if (!r.Ok()) {
            *error = r.Error();
            *lost = r.ConnectionLost();
        }
        return r.Ok();
    };
    if (!run("BEGIN")) return false;
    for (const RunRow& r : batch.runs) {
        const bool ended = r.endedUtc.has_value();
        if (!run("INSERT INTO lab.run (id, station, started_at, min_voltage_v, interval_ms, "
                 "ended_at, end_reason, end_detail, ah, wh, readings) VALUES ($1, $2, $3, $4, $5, "
                 "$6, $7, $8, $9, $10, $11) ON CONFLICT DO NOTHING",
                 {UuidText(r.id), r.station.toUtf8(), TimeText(r.startedUtc),
                  NumberText(r.minVoltage), QByteArray::number(r.intervalMs),
                  ended ? TimeText(*r.endedUtc) : QByteArray(),
                  ended ? r.endReason.toUtf8() : QByteArray(),
                  ended ? r.endDetail.toUtf8() : QByteArray(),
                  ended ? NumberText(r.ah) : QByteArray(), ended ? NumberText(r.wh) : QByteArray(),
                  ended ? QByteArray::number(qlonglong(r.readings)) : QByteArray()}))
            return false;
    }
    if (!batch.readings.isEmpty()) {
        ReadingArrays a(batch.readings);
        if (!run("INSERT INTO lab.reading (run_id, seq, at, current_a, voltage_v, power_w) "
                 "SELECT * FROM unnest($1::uuid[], $2::bigint[], $3::timestamptz[], "
                 "$4::float8[], $5::float8[], $6::float8[]) ON CONFLICT DO NOTHING",
                 a.Params()))
            return false;
    }
    if (!batch.events.isEmpty()) {
        EventArrays a(batch.events);
        if (!run("INSERT INTO lab.event (run_id, seq, at, kind, detail) SELECT * FROM "
                 "unnest($1::uuid[], $2::bigint[], $3::timestamptz[], $4::text[], $5::text[]) "
                 "ON CONFLICT DO NOTHING",
                 a.Params()))
            return false;
    }
    for (const RunRow& r : batch.runs) {
        if (!r.endedUtc) continue;
        if (!run("SELECT lab.end_run($1, $2, $3, $4, $5, $6, $7)",
                 {UuidText(r.id), TimeText(*r.endedUtc), r.endReason.toUtf8(), r.endDetail.toUtf8(),
                  NumberText(r.ah), NumberText(r.wh), QByteArray::number(qlonglong(r.readings))}))
            return false;
    }
    return run("COMMIT");
}

} // namespace central
