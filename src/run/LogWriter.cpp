#include "LogWriter.h"

#include "DataModdulADO.h"
#include "LogLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSemaphore>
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
    // Queued in order behind everything handed over before.
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

bool LogWriter::Write(TDataModdulADO& store, std::int64_t seq, const ReadingTexts& texts,
                      const QDateTime& at) {
    bool logged = false;
    QString why;
    {
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        logged = LogReading(store, texts, at);
        why = logged ? QString() : store.LogProblem();
    }
    emit Written(seq, logged, why);
    return logged;
}

std::optional<bool> LogWriter::Append(std::int64_t seq, const ReadingTexts& texts,
                                      const QDateTime& at) {
    TDataModdulADO* store = store_;
    if (store == nullptr) return false;
    if (!OnThreadOfItsOwn()) return Write(*store, seq, texts, at);
    Queue([this, store, seq, texts, at] { Write(*store, seq, texts, at); });
    return std::nullopt;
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
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        worker_, [done] { done->release(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, timeoutMs);
}

} // namespace run
