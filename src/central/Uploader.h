#pragma once

#include "central/Batch.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform {
class WorkerThread;
}

namespace central {

// Sends a station's backlog to the central store on a thread of its own, a batch about once a
// second, and goes on from where the store's last commit left it after any failure: a batch is
// acknowledged to its source only once the store has committed it, and the store ignores rows
// it already holds, so every row arrives once however the connection, the store or the
// station fail. Nothing here ever waits on the thread that made the uploader, apart from
// Stop and WaitCaughtUp (which wait a bounded time).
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
    // Makes the source on the uploader's thread; the problem when it cannot be opened (tried
    // again after the pause).
    using BacklogFactory = std::function<platform::Result<std::unique_ptr<Backlog>>()>;
    // Called on the uploader's thread after each batch was committed and acknowledged, with
    // the monotonic time of the commit (for measurements).
    using CommitHook = std::function<void(const Batch& batch, qint64 committedMs)>;

    Uploader(Options options, BacklogFactory makeBacklog, QObject* parent = nullptr);
    ~Uploader() override; // Stop()

    void SetCommitHook(CommitHook hook) { hook_ = std::move(hook); }

    // How long Stop waits for a batch in flight to be given up; a thread still busy then ends by
    // itself, with nothing more said.
    static constexpr int kStopWaitMs = 5000;

    void Start();
    // Asks the thread to end and waits for it (at most kStopWaitMs): a batch in flight is given
    // up (and sent again by the next start). Also called by the destructor.
    void Stop();
    // Something new is waiting: send it now rather than after the pause (e.g. the run ended).
    void Nudge();

    // False from a failed attempt to the next batch the store committed.
    bool Reachable() const;
    std::int64_t ReadingsSent() const;
    // Grows each time the backlog was found empty: a value above one read earlier means that
    // everything waiting at that time has been committed.
    std::int64_t CaughtUp() const;
    std::int64_t Batches() const;
    // Has the backlog looked at without pause until CaughtUp reaches `looks`; false when the
    // store failed first or timeoutMs passed.
    bool WaitCaughtUp(std::int64_t looks, int timeoutMs);
    // Why the last attempt failed (the reason may change while the store stays away, and is
    // said only once); empty while all is well.
    QString Note() const;

signals:
    // The store became reachable or unreachable: said once per change, on the thread that made
    // the uploader. `note` is one line for a status bar or a terminal, with no password.
    void ReachableChanged(bool reachable, const QString& note);

private:
    struct Progress; // shared with the thread

    Options options_;
    BacklogFactory makeBacklog_;
    CommitHook hook_;
    std::shared_ptr<Progress> progress_;
    std::unique_ptr<platform::WorkerThread> worker_;
};

} // namespace central
