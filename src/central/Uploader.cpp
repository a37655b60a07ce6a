/*
 * Runs the upload loop on a WorkerThread: open the backlog, take a batch, connect when no
 * connection is open, deliver it, acknowledge it, then pause or go straight on. The getters read a
 * Progress shared with the thread through a shared_ptr, which is why its counters are atomic and
 * its note sits behind a mutex. Every failure goes through one path that reports it and pauses
 * with a doubling backoff, and every pause ends the loop when the thread is asked to stop. Start
 * copies the options, factory and commit hook, so SetCommitHook must come before Start to be seen.
 */
#include "central/Uploader.h"

#include "central/Connection.h"
#include "central/Conninfo.h"
#include "central/Delivery.h"
#include "platform/Clock.h"
#include "platform/OncePerChange.h"
#include "platform/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace central {

struct Uploader::Progress {
    // Starts true, matching the OncePerChange in Start, so nothing is said until the first failure
    // and Reachable is true before any attempt.
    std::atomic<bool> reachable{true};
    std::atomic<std::int64_t> readingsSent{0};
    std::atomic<std::int64_t> batches{0};
    std::atomic<std::int64_t> caughtUp{0};
    std::mutex noteMutex;
    QString note;
};

namespace {

using Control = platform::WorkerThread::Control;

} // namespace

Uploader::Uploader(Options options, BacklogFactory makeBacklog, QObject* parent)
    : QObject(parent), options_(std::move(options)), makeBacklog_(std::move(makeBacklog)),
      progress_(std::make_shared<Progress>()),
      worker_(std::make_unique<platform::WorkerThread>(this, QStringLiteral("uploader"))) {}

Uploader::~Uploader() {
    Stop();
}

void Uploader::Stop() {
    worker_->Stop(kStopWaitMs);
}

void Uploader::Nudge() {
    worker_->Wake();
}

bool Uploader::Reachable() const {
    return progress_->reachable;
}

std::int64_t Uploader::ReadingsSent() const {
    return progress_->readingsSent;
}

std::int64_t Uploader::CaughtUp() const {
    return progress_->caughtUp;
}

std::int64_t Uploader::Batches() const {
    return progress_->batches;
}

bool Uploader::WaitCaughtUp(std::int64_t looks, int timeoutMs) {
    // The wait also ends when the store goes unreachable, and the count is read again afterwards,
    // so a timeout or an outage gives false unless the looks got there. Example: CaughtUp read as
    // 4, then WaitCaughtUp(5, ...) is true after the next empty look.
    const auto caughtUp = [this, looks] { return progress_->caughtUp >= looks; };
    worker_->WaitUntil([&] { return caughtUp() || !progress_->reachable; }, timeoutMs, true);
    return caughtUp();
}

QString Uploader::Note() const {
    // The thread writes note under the same lock.
    std::lock_guard lock(progress_->noteMutex);
    return progress_->note;
}

// Everything the thread touches is its own or shared with it (the options and factory are
// copies), so that a thread still busy after Stop gave up waiting harms nobody.
void Uploader::Start() {
    worker_->Start([this, options = options_, makeBacklog = makeBacklog_, hook = hook_,
                    progress = progress_](const Control& control) {
        Connection connection;
        // Lets a stop break a call blocked on the connection; cleared at the end, before
        // connection goes out of scope.
        control.SetInterrupt([&connection] { connection.Interrupt(); });
        // Said once per change, on the thread that made the uploader; nothing is said until
        // something fails.
        platform::OncePerChange<bool> said(true);
        const auto report = [&](bool reachable, const QString& note) {
            {
                std::lock_guard lock(progress->noteMutex);
                // The note is kept only while unreachable, so Note is empty once a batch goes
                // through. Changed comes after both fields are set, so whatever it wakes sees them
                // together; the signal is posted only when reachability flips.
                progress->note = reachable ? QString() : note;
            }
            progress->reachable = reachable;
            control.Changed();
            if (said.Changed(reachable))
                control.Post([this, reachable, note] { emit ReachableChanged(reachable, note); });
        };
        const QString where = DescribeConninfo(options.conninfo);
        std::unique_ptr<Backlog> backlog;
        // With the defaults, the pauses after failures in a row are 1000, 2000, 4000, 8000, then
        // 10000 ms each; only a committed batch resets it, not an empty look.
        int retryMs = options.retryMinMs;
        // A failure is said (once), then waited out, a little longer each time.
        auto failed = [&](const QString& note) {
            report(false, note.simplified());
            const bool go = control.Pause(retryMs);
            retryMs = std::min(retryMs * 2, options.retryMaxMs);
            return go;
        };
        while (!control.Stopping()) {
            if (!backlog) {
                auto made = makeBacklog();
                if (!made) {
                    if (!failed(QStringLiteral("cannot open the local outbox: %1")
                                    .arg(made.problem().why)))
                        break;
                    continue;
                }
                backlog = std::move(made).value();
            }
            auto next = backlog->Next(options.maxRows);
            if (!next) {
                // Dropped so that the next pass makes the backlog anew through the factory.
                backlog.reset();
                if (!failed(
                        QStringLiteral("cannot read the local outbox: %1").arg(next.problem().why)))
                    break;
                continue;
            }
            const Batch batch = std::move(next).value();
            if (batch.IsEmpty()) {
                // The pause here is the normal period, not the backoff, and leaves retryMs as it
                // was.
                ++progress->caughtUp;
                control.Changed();
                if (!control.Pause(options.periodMs)) break;
                continue;
            }
            // A connection that served earlier batches may have died since (the server restarted or
            // failed over): a batch lost on it is sent again at once on a new one before anything
            // is said.
            const bool reused = connection.IsOpen();
            // reused was taken before this opens, so a connection opened on this pass counts as
            // new and its failure is reported with a pause.
            if (!connection.IsOpen()) {
                if (const platform::Status open = connection.Open(
                        options.conninfo, options.applicationName, options.connectTimeoutMs);
                    !open) {
                    connection.TryNextServer();
                    if (!failed(QStringLiteral("central store (%1) unreachable: %2")
                                    .arg(where, open.problem().why)))
                        break;
                    continue;
                }
                // The server side of a vanished connection: keep-alives find it. Through a pooler
                // (a station with a key) the server's sessions are shared: nothing is set on them.
                if (options.stationKey.isEmpty())
                    (void)connection.Exec(
                        QStringLiteral("SET idle_in_transaction_session_timeout = %1; "
                                       "SET tcp_keepalives_idle = 10; "
                                       "SET tcp_keepalives_interval = 5; "
                                       "SET tcp_keepalives_count = 3")
                            .arg(options.idleInTransactionMs)
                            .toUtf8(),
                        {}, options.statementTimeoutMs);
            }
            // Read before Deliver, so a NotPrimary note names the server the batch went to.
            const QString server = connection.Server();
            const Delivery sent = Deliver(connection, batch, options.stationKey,
                                          options.requireSync, options.statementTimeoutMs);
            if (sent.outcome != Delivery::Outcome::Committed) {
                // Only a reused connection gets this retry: the next server is tried at once, with
                // no pause and nothing reported.
                if (reused && (sent.outcome == Delivery::Outcome::Lost ||
                               sent.outcome == Delivery::Outcome::NotPrimary)) {
                    connection.TryNextServer();
                    continue;
                }
                QString note;
                switch (sent.outcome) {
                case Delivery::Outcome::Lost:
                    connection.TryNextServer();
                    note = QStringLiteral("central store (%1) unreachable: %2")
                               .arg(where, sent.problem.why);
                    break;
                case Delivery::Outcome::NotPrimary:
                    connection.TryNextServer();
                    note = QStringLiteral("central store (%1): %2 is not the primary (%3); looking "
                                          "for it among the servers listed")
                               .arg(where, server, sent.problem.why);
                    break;
                // The batch is not acknowledged, so it stays in the backlog for the next pass
                // after the pause.
                case Delivery::Outcome::Unconfirmed:
                    note =
                        QStringLiteral("central store (%1) does not replicate synchronously (%2): "
                                       "as central_require_sync asks, every batch is kept and "
                                       "sent again until a synchronous standby confirms it")
                            .arg(where, sent.problem.why);
                    break;
                // Any other outcome is a refusal; it too is retried after the pause, with the same
                // backoff.
                default:
                    note = QStringLiteral("central store (%1) refuses the upload: %2")
                               .arg(where, sent.problem.why);
                }
                if (!failed(note)) break;
                continue;
            }
            // Taken before Acknowledge, so the hook's time leaves out the local write.
            const qint64 committed = platform::MonotonicMs();
            if (const platform::Status noted = backlog->Acknowledge(batch); !noted) {
                // The store holds the rows; they are sent again and ignored there.
                backlog.reset();
                if (!failed(QStringLiteral("cannot note the upload in the local outbox: %1")
                                .arg(noted.problem().why)))
                    break;
                continue;
            }
            // Counted only once the backlog holds the acknowledgement.
            progress->readingsSent += batch.readings.size();
            ++progress->batches;
            if (hook) hook(batch, committed);
            retryMs = options.retryMinMs;
            report(true, QStringLiteral("central store (%1) reachable").arg(where));
            // A full batch means more may be waiting, so the next one is taken without a pause.
            if (!batch.full && !control.Pause(options.periodMs)) break;
        }
        control.SetInterrupt({});
    });
}

} // namespace central
