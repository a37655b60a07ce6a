#pragma once

#include "run/ReadingLog.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
    //
    // On its own thread, the reading's write is handed over once the caller's event loop
    // takes over again (or at the next call here), so that what followers of the reading write
    // along it meanwhile (Along) goes into the same transaction.
    std::optional<bool> Append(std::int64_t seq, const ReadingTexts& texts, const QDateTime& at);
    // A write into other tables of the log that goes with reading `seq`, in its transaction,
    // when that reading is the one just handed over; else (seq below 0, or an older reading) a
    // write of its own, in order after everything handed over before (see
    // TDataModdulADO::WriteAlong). Without a thread of its own, written at once, alone.
    void Along(std::int64_t seq, AlongWrite write);
    // The store's Checkpoint and CheckpointIfDue, after everything handed over before.
    void Checkpoint();
    void CheckpointIfDue();

    // Writes at most `most` of the readings that wait in memory (a lock elsewhere, a full disk),
    // after everything handed over before, and reports the state when it changed: for a clock
    // that ticks while no reading comes (after "Load OFF", a silent line).
    void CatchUp(std::size_t most);

    // What the end of logging left unwritten, and why.
    struct Unwritten {
        std::size_t count = 0;
        QString why;
    };
    // The store's FinishWrites, after everything handed over before; waits for it (it takes up
    // to the store's end wait). Nothing is written after it.
    Unwritten Finish();

    // Waits until everything handed over so far is written (at most timeoutMs). For a program
    // that is about to end and for tests.
    bool Flush(int timeoutMs);

signals:
    // A reading handed over was written (or waits in memory to be written), or could not be
    // (seq below 0: a CatchUp), with where logging stands after it: whether readings are
    // logged, the store's reason when not, and the note for the operator (LoggingNote, with
    // the count of readings waiting). From the writer's thread.
    void Written(std::int64_t seq, bool logging, const QString& why, const QString& note);

private:
    template <typename Work> void Queue(Work work);
    bool Write(TDataModdulADO& store, std::int64_t seq, const ReadingTexts& texts,
               const QDateTime& at, QList<AlongWrite> along = {});
    // Hands the reading last appended (with what goes along it) over to the writer's thread.
    void Seal();
    // Where logging stands (called with store::LogLock() held), and Written with it.
    void Report(TDataModdulADO& store, std::int64_t seq, bool always);

    TDataModdulADO* store_;
    QThread thread_;
    QObject* worker_ = nullptr; // lives on thread_
    QThread* home_ = nullptr;
    // The reading appended last, not yet handed over (see Append).
    struct Open {
        std::int64_t seq;
        ReadingTexts texts;
        QDateTime at;
        QList<AlongWrite> along;
        std::vector<std::function<void()>> after; // handed over after it, in order
    };
    std::mutex openLock_;
    std::optional<Open> open_;
    // Gone with the writer: a hand-over still queued on the caller's thread then does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Touched by the writing side only (the writer's thread, or the caller's until it starts).
    bool lastWritten_ = true;
    bool reportedLogging_ = true;
    QString reportedWhy_;
    QString reportedNote_;
};

} // namespace run
