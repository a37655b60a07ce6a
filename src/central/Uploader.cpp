#include "central/Uploader.h"

#include "central/Connection.h"
#include "central/Conninfo.h"
#include "central/Delivery.h"
#include "platform/Clock.h"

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

QString Uploader::Note() const {
    std::lock_guard lock(noteMutex_);
    return note_;
}

void Uploader::Report(bool reachable, const QString& note) {
    {
        std::lock_guard lock(noteMutex_);
        note_ = reachable ? QString() : note;
    }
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
        // A connection that served earlier batches may have died since (the server restarted or
        // failed over): a batch lost on it is sent again at once on a new one before anything
        // is said.
        const bool reused = connection.IsOpen();
        if (!connection.IsOpen()) {
            if (!connection.Open(options_.conninfo, options_.applicationName,
                                 options_.connectTimeoutMs, &error)) {
                connection.TryNextServer();
                if (!failed(QStringLiteral("central store (%1) unreachable: %2").arg(where, error)))
                    break;
                continue;
            }
            // The server side of a vanished connection: keep-alives find it. Through a pooler
            // (a station with a key) the server's sessions are shared: nothing is set on them.
            if (options_.stationKey.isEmpty())
                connection.Exec(QStringLiteral("SET idle_in_transaction_session_timeout = %1; "
                                               "SET tcp_keepalives_idle = 10; "
                                               "SET tcp_keepalives_interval = 5; "
                                               "SET tcp_keepalives_count = 3")
                                    .arg(options_.idleInTransactionMs)
                                    .toUtf8(),
                                {}, options_.statementTimeoutMs);
        }
        const QString server = connection.Server();
        const Delivery sent = Deliver(connection, batch, options_.stationKey, options_.requireSync,
                                      options_.statementTimeoutMs);
        if (sent.outcome != Delivery::Outcome::Committed) {
            if (reused && (sent.outcome == Delivery::Outcome::Lost ||
                           sent.outcome == Delivery::Outcome::NotPrimary)) {
                connection.TryNextServer();
                continue;
            }
            QString note;
            switch (sent.outcome) {
            case Delivery::Outcome::Lost:
                connection.TryNextServer();
                note = QStringLiteral("central store (%1) unreachable: %2").arg(where, sent.detail);
                break;
            case Delivery::Outcome::NotPrimary:
                connection.TryNextServer();
                note = QStringLiteral("central store (%1): %2 is not the primary (%3); looking "
                                      "for it among the servers listed")
                           .arg(where, server, sent.detail);
                break;
            case Delivery::Outcome::Unconfirmed:
                note = QStringLiteral("central store (%1) does not replicate synchronously (%2): "
                                      "as central_require_sync asks, every batch is kept and "
                                      "sent again until a synchronous standby confirms it")
                           .arg(where, sent.detail);
                break;
            default:
                note = QStringLiteral("central store (%1) refuses the upload: %2")
                           .arg(where, sent.detail);
            }
            if (!failed(note)) break;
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

} // namespace central
