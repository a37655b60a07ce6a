#include "records/BackgroundJob.h"

#include "platform/FreedMemory.h"
#include "platform/YieldToThePoll.h"

#include <QEventLoop>
#include <QThread>

namespace records {

BackgroundJob::BackgroundJob(Work work, QObject* parent)
    : QObject(parent), work_(std::move(work)) {}

BackgroundJob::~BackgroundJob() {
    Cancel();
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
    }
}

void BackgroundJob::Start() {
    if (running_ || thread_ != nullptr) return;
    running_ = true;
    // The thread only reports back through its finished signal, which is delivered in this
    // object's thread; nothing of the work's results is read before that.
    thread_ = QThread::create([this] {
        platform::YieldToThePoll();
        try {
            work_(progress_);
            succeeded_ = true;
        } catch (const Cancelled&) {
            cancelled_ = true;
        } catch (const std::exception& error) {
            error_ = QString::fromUtf8(error.what());
            if (error_.isEmpty()) error_ = QStringLiteral("unknown error");
        } catch (...) {
            error_ = QStringLiteral("unknown error");
        }
        if (!succeeded_ && !cancelled_ && progress_.cancel_) cancelled_ = true;
        // What the work took (its rows, its pages, its database cache) goes back to the
        // system here, where the time that takes is the job's and not the poll's.
        platform::GiveBackFreedMemory();
    });
    thread_->setObjectName(QStringLiteral("records-job"));
    connect(thread_, &QThread::finished, this, &BackgroundJob::Finish, Qt::QueuedConnection);
    thread_->start(QThread::LowPriority);
}

void BackgroundJob::Finish() {
    if (!running_) return;
    thread_->wait();
    running_ = false;
    emit finished();
}

bool BackgroundJob::RunAndWait() {
    QEventLoop loop;
    connect(this, &BackgroundJob::finished, &loop, &QEventLoop::quit);
    Start();
    if (running_) loop.exec();
    return succeeded_;
}

} // namespace records
