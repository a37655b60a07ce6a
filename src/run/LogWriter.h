#pragma once

#include "ReadingLog.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <cstdint>
#include <optional>

class TDataModdulADO;

namespace run {

// The one writer of a run's readings into its log: each reading as the next row, and the
// checkpoints, in the order they are handed over. Once started, on a thread of its own, so that
// the thread of the poll never waits for the disk (a write that syncs to the disk takes up to
// tens of milliseconds); until then, at once on the caller's thread.
//
// The log is the store's object, also used by readers of the log on the window's thread (the
// records window): every call into it from here holds store::LogLock(), as theirs do.
class LogWriter : public QObject {
    Q_OBJECT
public:
    explicit LogWriter(TDataModdulADO* store = nullptr, QObject* parent = nullptr);
    ~LogWriter() override; // writes what was handed over, then stops

    // The log; null: nothing is logged. Set it before a run starts.
    void SetStore(TDataModdulADO* store);
    TDataModdulADO* Store() const { return store_; }

    // Writes on a thread of its own from now on. Called on the log's thread: the log moves to the
    // writer's (its own timers and reports go with it) and comes back when the writer stops.
    void Start();
    // Writes what was handed over, then ends the thread.
    void Stop();
    bool OnThreadOfItsOwn() const { return thread_.isRunning(); }

    // Hands a reading over as the next row. Written tells how it went, and when the writer has
    // no thread of its own that is also the result, at once; else the result is empty.
    std::optional<bool> Append(std::int64_t seq, const ReadingTexts& texts, const QDateTime& at);
    // The store's Checkpoint and CheckpointIfDue, after everything handed over before.
    void Checkpoint();
    void CheckpointIfDue();

    // Waits until everything handed over so far is written (at most timeoutMs). For a program
    // that is about to end and for tests.
    bool Flush(int timeoutMs);

signals:
    // A reading handed over was written (or waits in memory to be written: logged), or could not
    // be (the store's reason). From the writer's thread.
    void Written(std::int64_t seq, bool logged, const QString& why);

private:
    template <typename Work> void Queue(Work work);
    bool Write(TDataModdulADO& store, std::int64_t seq, const ReadingTexts& texts,
               const QDateTime& at);

    TDataModdulADO* store_;
    QThread thread_;
    QObject* worker_ = nullptr; // lives on thread_
    QThread* home_ = nullptr;
};

} // namespace run
