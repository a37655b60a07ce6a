/*
 * Starts a named thread with a context object living on it, and runs work there through a blocking
 * queued call, or inline when the call cannot wait.
 */
#include "run/RunThread.h"

#include <QMetaObject>

namespace run {

RunThread::RunThread() {
    thread_.setObjectName(QStringLiteral("drenavo-run")); // also the thread's name in /proc
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // Gone with the loop, on its own thread.
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

RunThread::~RunThread() {
    thread_.quit();
    thread_.wait();
}

void RunThread::Call(const std::function<void()>& work) {
    CallOn(context_, work);
}

void CallOn(QObject* object, const std::function<void()>& work) {
    QThread* thread = object != nullptr ? object->thread() : nullptr;
    // A blocking queued call to the calling thread itself, or to a thread with no running loop,
    // would never return, so those cases run inline.
    if (thread == nullptr || thread == QThread::currentThread() || !thread->isRunning() ||
        thread->isFinished()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(object, work, Qt::BlockingQueuedConnection);
}

} // namespace run
