#include "run/LogWriter.h"

#include "run/Rules.h"
#include "store/DataModdulADO.h"
#include "store/LogLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <QTimer>
#include <memory>
#include <mutex>

namespace run {

LogWriter::LogWriter(TDataModdulADO* store, QObject* parent) : QObject(parent), store_(store) {
    thread_.setObjectName(QStringLiteral("drenavo-log")); // also the thread's name in /proc
}

LogWriter::~LogWriter() {
    Stop();
}

void LogWriter::SetStore(TDataModdulADO* store) {
    // The log in use stays where it is: a new one is taken to the writer's thread.
    if (store == store_) return;
    if (OnThreadOfItsOwn()) {
        Flush(10000);
        if (store != nullptr && store->thread() == QThread::currentThread())
            store->moveToThread(&thread_);
    }
    store_ = store;
}

void LogWriter::Start() {
    if (OnThreadOfItsOwn()) return;
    home_ = QThread::currentThread();
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The log's own look through the file for damage reports back to it where it lives: here,
    // with every other call, rather than on a thread that may be busy.
    if (store_ != nullptr && store_->thread() == home_) store_->moveToThread(&thread_);
    thread_.start();
}

void LogWriter::Stop() {
    if (!OnThreadOfItsOwn()) return;
    Seal();
    TDataModdulADO* store = store_;
    QThread* home = home_;
    // Home again before the thread ends, so that its owner can free it where it was made.
    QMetaObject::invokeMethod(
        worker_,
        [store, home] {
            if (store != nullptr && store->thread() == QThread::currentThread())
                store->moveToThread(home);
        },
        Qt::QueuedConnection);
    thread_.quit();
    thread_.wait();
    worker_ = nullptr;
}

template <typename Work> void LogWriter::Queue(Work work) {
    if (!OnThreadOfItsOwn()) {
        work();
        return;
    }
    {
        // Behind the reading not yet handed over, without handing it over: what its followers
        // write along it may still come (the checkpoint after the last answer of a run comes
        // before they are told of it).
        std::lock_guard lock(openLock_);
        if (open_) {
            open_->after.push_back(std::function<void()>(std::move(work)));
            return;
        }
    }
    // Queued in order behind everything handed over before.
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

bool LogWriter::Write(TDataModdulADO& store, std::int64_t seq, const ReadingTexts& texts,
                      const QDateTime& at, QList<AlongWrite> along) {
    std::lock_guard<std::recursive_mutex> lock(store::LogLock());
    const bool logged = LogReading(store, texts, at, std::move(along));
    lastWritten_ = logged;
    Report(store, seq, true);
    return logged;
}

void LogWriter::Report(TDataModdulADO& store, std::int64_t seq, bool always) {
    const LoggingState state = LoggingStateFor(lastWritten_, store.LogProblem(),
                                               store.WaitingCount(), store.LongestWaitMs());
    const QString note = LoggingNote(state);
    if (!always && state.logging == reportedLogging_ && state.why == reportedWhy_ &&
        note == reportedNote_)
        return;
    reportedLogging_ = state.logging;
    reportedWhy_ = state.why;
    reportedNote_ = note;
    emit Written(seq, state.logging, state.why, note);
}

void LogWriter::CatchUp(std::size_t most) {
    TDataModdulADO* store = store_;
    if (store == nullptr) return;
    Queue([this, store, most] {
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        if (store->WaitingCount() > 0 || store->AlongWaiting()) store->CatchUp(most);
        Report(*store, -1, false);
    });
}

LogWriter::Unwritten LogWriter::Finish() {
    TDataModdulADO* store = store_;
    if (store == nullptr) return {};
    auto result = std::make_shared<Unwritten>();
    auto done = std::make_shared<QSemaphore>();
    Queue([this, store, result, done] {
        {
            std::lock_guard<std::recursive_mutex> lock(store::LogLock());
            result->count = store->FinishWrites();
            result->why = result->count > 0 ? store->UnwrittenWhy() : QString();
            Report(*store, -1, false);
        }
        done->release();
    });
    Seal(); // the caller waits here: nothing else would hand it over
    done->acquire();
    return *result;
}

std::optional<bool> LogWriter::Append(std::int64_t seq, const ReadingTexts& texts,
                                      const QDateTime& at) {
    TDataModdulADO* store = store_;
    if (store == nullptr) return false;
    if (!OnThreadOfItsOwn()) return Write(*store, seq, texts, at);
    Seal();
    {
        std::lock_guard lock(openLock_);
        open_ = Open{seq, texts, at, {}};
    }
    // Once the caller has handed the reading to its followers (which may write along it).
    QTimer::singleShot(0, [alive = std::weak_ptr<int>(alive_), this] {
        if (alive.lock()) Seal();
    });
    return std::nullopt;
}

void LogWriter::Seal() {
    std::optional<Open> open;
    {
        std::lock_guard lock(openLock_);
        open.swap(open_);
    }
    TDataModdulADO* store = store_;
    if (!open || store == nullptr || worker_ == nullptr) return;
    QMetaObject::invokeMethod(
        worker_,
        [this, store, o = std::move(*open)]() mutable {
            Write(*store, o.seq, o.texts, o.at, std::move(o.along));
            for (const std::function<void()>& work : o.after)
                work();
        },
        Qt::QueuedConnection);
}

void LogWriter::Along(std::int64_t seq, AlongWrite write) {
    TDataModdulADO* store = store_;
    if (store == nullptr) return;
    {
        std::lock_guard lock(openLock_);
        if (open_ && open_->seq == seq && seq >= 0) {
            open_->along.append(std::move(write));
            return;
        }
    }
    Queue([store, write = std::move(write)] {
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        store->WriteAlong(write);
    });
}

void LogWriter::Checkpoint() {
    TDataModdulADO* store = store_;
    if (store == nullptr) return;
    Queue([store] {
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        store->Checkpoint();
    });
}

void LogWriter::CheckpointIfDue() {
    TDataModdulADO* store = store_;
    if (store == nullptr) return;
    Queue([store] {
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        store->CheckpointIfDue();
    });
}

bool LogWriter::Flush(int timeoutMs) {
    if (!OnThreadOfItsOwn()) return true;
    Seal();
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        worker_, [done] { done->release(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, timeoutMs);
}

} // namespace run
