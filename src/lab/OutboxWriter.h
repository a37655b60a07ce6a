#pragma once

#include "lab/RunOutbox.h"

#include <QList>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lab {

// Writes outbox entries on a thread of its own, so that the run's thread never waits for the
// disk or for another connection's lock on the log (the records window's Clear holds it for
// seconds on a long log). Entries are written in the order they were put, everything waiting
// in one transaction; what cannot be written stays queued and is tried again. Only a log that
// stays unwritable for a day loses readings: beyond MaxQueued entries new readings are dropped
// (runs and events never are), and that is said.
class OutboxWriter : public QObject {
    Q_OBJECT
public:
    // About 28 hours of readings at 5 a second; some 200 MB at most.
    static constexpr std::size_t MaxQueued = 500000;

    explicit OutboxWriter(LogOpener openLog, QObject* parent = nullptr,
                          std::size_t maxQueued = MaxQueued);
    ~OutboxWriter() override; // Stop(2000)

    // Starts the thread; again does nothing.
    void Start();
    // Queues an entry; never blocks beyond a short lock.
    void Put(Entry entry);
    // Waits until everything queued so far is written; false when that took longer.
    bool Flush(int timeoutMs);
    // Writes what is queued (waiting at most timeoutMs for it) and ends the thread.
    void Stop(int timeoutMs = 2000);

    std::size_t Queued() const;
    // Readings given up because too many waited.
    std::uint64_t Dropped() const;

signals:
    // Writing failed (with the database's reason), or works again: said once per change, on
    // the thread that made the writer.
    void WritingChanged(bool ok, const QString& note);

private:
    void Loop();
    void Report(bool ok, const QString& note);
    void SayDropped();

    LogOpener openLog_;
    std::mutex startLock_; // Start and Stop, which may come from two threads
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    QList<Entry> queue_;
    std::size_t maxQueued_;
    std::uint64_t put_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t dropped_ = 0;
    bool stopping_ = false;
    bool lastOk_ = true;
};

} // namespace lab
