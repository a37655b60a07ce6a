/*
 * Writes outbox entries to the log on a thread of its own. Put queues entries under a mutex, and
 * Loop writes the whole queue with WriteEntries before removing it, so a failed write is retried
 * with the same entries. put_ and done_ count entries queued and written; Flush waits on them and
 * Queued subtracts them. Switches between writing and failing reach the owner as WritingChanged
 * through the object's event loop.
 */
#include "lab/OutboxWriter.h"

#include "store/ADOConnection.h"

namespace lab {

namespace {
constexpr int kRetryMs = 500;
// A statement waits this long for another connection's write lock before it is tried again.
constexpr int kBusyMs = 2000;
} // namespace

OutboxWriter::OutboxWriter(LogOpener openLog, QObject* parent, std::size_t maxQueued)
    : QObject(parent), openLog_(std::move(openLog)), maxQueued_(maxQueued) {}

OutboxWriter::~OutboxWriter() {
    Stop();
}

void OutboxWriter::Start() {
    std::lock_guard started(startLock_);
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { Loop(); });
}

void OutboxWriter::Put(Entry entry) {
    bool firstDrop = false;
    {
        std::lock_guard lock(mutex_);
        // When the queue is full only readings are dropped. Other entries are queued past
        // maxQueued_, and a dropped entry never counts in put_.
        if (std::size_t(queue_.size()) >= maxQueued_ &&
            std::holds_alternative<central::ReadingRow>(entry)) {
            // dropped_ is only incremented here, so firstDrop holds once in the writer's life and
            // the message is sent once.
            firstDrop = dropped_++ == 0;
        } else {
            queue_.append(std::move(entry));
            ++put_;
        }
    }
    if (firstDrop) SayDropped();
    wake_.notify_one();
}

void OutboxWriter::SayDropped() {
    // The writing has failed long before (and said so): this is the moment readings go.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit WritingChanged(false, QStringLiteral("the lab's outbox cannot be written and is "
                                                      "full: new readings are not kept for the "
                                                      "central store"));
        },
        Qt::QueuedConnection);
}

std::uint64_t OutboxWriter::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool OutboxWriter::Flush(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Waits only for what was put before the call; later entries do not extend the wait. Returns
    // false on timeout.
    const std::uint64_t target = put_;
    return written_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done_ >= target; });
}

void OutboxWriter::Stop(int timeoutMs) {
    std::lock_guard started(startLock_);
    if (!thread_.joinable()) return;
    // Flushing before setting stopping_ gives queued entries up to timeoutMs to be written. Loop
    // still tries whatever is left, and it returns on stopping only once the queue is empty or a
    // write fails.
    Flush(timeoutMs);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::size_t OutboxWriter::Queued() const {
    std::lock_guard lock(mutex_);
    return std::size_t(put_ - done_);
}

void OutboxWriter::Report(bool ok, const QString& note) {
    // Only a change of state is sent, so a run of failures raises one signal until a write
    // succeeds again.
    if (ok == lastOk_) return;
    lastOk_ = ok;
    QMetaObject::invokeMethod(
        this, [this, ok, note] { emit WritingChanged(ok, note); }, Qt::QueuedConnection);
}

void OutboxWriter::Loop() {
    std::unique_ptr<TADOConnection> log;
    for (;;) {
        QList<Entry> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.isEmpty(); });
            if (queue_.isEmpty()) return; // stopping, and nothing left
            batch = queue_;
        }
        try {
            if (!log) {
                log = openLog_();
                log->SetBusyTimeout(kBusyMs);
                PrepareOutbox(*log);
            }
            WriteEntries(*log, batch);
            {
                std::lock_guard lock(mutex_);
                // Erasing the first batch.size() entries matches the copy taken, because Put only
                // appends and only this loop removes.
                queue_.erase(queue_.begin(), queue_.begin() + batch.size());
                done_ += std::uint64_t(batch.size());
            }
            written_.notify_all();
            Report(true, QStringLiteral("the lab's outbox is written again"));
        } catch (const std::exception& failure) {
            Report(false, QStringLiteral("cannot write the lab's outbox in the log: %1")
                              .arg(QString::fromUtf8(failure.what())));
            log.reset(); // the file may have been replaced: open it afresh
            std::unique_lock lock(mutex_);
            if (stopping_) return; // what is left is lost with the process anyway
            wake_.wait_for(lock, std::chrono::milliseconds(kRetryMs), [&] { return stopping_; });
        }
    }
}

} // namespace lab
