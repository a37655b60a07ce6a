#pragma once

#include "central/Batch.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace central {

class Connection;

// Sends a station's backlog to the central store on a thread of its own, a batch about once a
// second, and goes on from where the store's last commit left it after any failure: a batch is
// acknowledged to its source only once the store has committed it, and the store ignores rows
// it already holds, so every row arrives once however the connection, the store or the
// station fail. Nothing here ever waits on the thread that made the uploader, apart from
// Stop (which waits a bounded time).
class Uploader : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString conninfo;
        // The station's key when it connects as the shared ingest role (through a pooler);
        // empty when it connects as a role of its own. Never shown anywhere.
        QString stationKey;
        QString applicationName = QStringLiteral("drenavo");
        int periodMs = 1000;            // the pause after a batch that took everything waiting
        int maxRows = 5000;             // readings (and events) per batch
        int statementTimeoutMs = 15000; // a statement longer than this counts as a lost link
        int connectTimeoutMs = 10000;
        // The server ends a session of ours left inside a transaction this long (a batch is one
        // statement, but a station of an earlier program's store sends several).
        int idleInTransactionMs = 30000;
        int retryMinMs = 1000; // the pause after a failure, doubled each time up to retryMaxMs
        int retryMaxMs = 10000;
        // A batch counts as sent only once a synchronous standby has it too, so that a
        // failover cannot lose it: a store that commits without waiting for one is said, and
        // the batch is kept (and sent again) until it does.
        bool requireSync = false;
    };
    using BacklogFactory = std::function<std::unique_ptr<Backlog>(QString* error)>;
    // Called on the uploader's thread after each batch was committed and acknowledged, with
    // the monotonic time of the commit (for measurements).
    using CommitHook = std::function<void(const Batch& batch, qint64 committedMs)>;

    Uploader(Options options, BacklogFactory makeBacklog, QObject* parent = nullptr);
    ~Uploader() override; // Stop()

    void SetCommitHook(CommitHook hook) { hook_ = std::move(hook); }

    void Start();
    // Asks the thread to end and waits for it: a batch in flight is given up (and sent again
    // by the next start). Also called by the destructor.
    void Stop();
    // Something new is waiting: send it now rather than after the pause (e.g. the run ended).
    void Nudge();

    // False from a failed attempt to the next batch the store committed.
    bool Reachable() const { return reachable_; }
    std::int64_t ReadingsSent() const { return readingsSent_; }
    // Grows each time the backlog was found empty: a value above one read earlier means that
    // everything waiting at that time has been committed.
    std::int64_t CaughtUp() const { return caughtUp_; }
    std::int64_t Batches() const { return batches_; }
    // Why the last attempt failed (the reason may change while the store stays away, and is
    // said only once); empty while all is well.
    QString Note() const;

signals:
    // The store became reachable or unreachable: said once per change, on the thread that made
    // the uploader. `note` is one line for a status bar or a terminal, with no password.
    void ReachableChanged(bool reachable, const QString& note);

private:
    void Loop();
    void Report(bool reachable, const QString& note);
    // Sleeps up to ms or until Nudge or Stop; false once stopping.
    bool Pause(int ms);

    Options options_;
    BacklogFactory makeBacklog_;
    CommitHook hook_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool nudged_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<Connection*> connection_{nullptr};
    std::atomic<bool> reachable_{true};
    std::atomic<std::int64_t> readingsSent_{0};
    std::atomic<std::int64_t> batches_{0};
    std::atomic<std::int64_t> caughtUp_{0};
    bool lastReachable_ = true; // nothing is said until something fails
    mutable std::mutex noteMutex_;
    QString note_;
};

} // namespace central
