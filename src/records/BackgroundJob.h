#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class QThread;

namespace records {

// Raised inside a job's work when the job was asked to stop; the job then ends as cancelled.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// What a job's work sees of its job: where it stands, and whether it should stop.
class JobProgress {
public:
    void SetTotal(qint64 total) { total_ = total; }
    void SetDone(qint64 done) { done_ = done; }
    // Raises Cancelled once the job was asked to stop; call it between steps.
    void Check() const {
        if (cancel_) throw Cancelled();
    }
    bool CancelRequested() const { return cancel_; }

private:
    friend class BackgroundJob;
    std::atomic<qint64> total_{0};
    std::atomic<qint64> done_{0};
    std::atomic<bool> cancel_{false};
};

// Runs one piece of long work on a thread of its own, so that the thread that started it keeps
// serving its events (the poll timer, the load's replies) meanwhile. The work must not touch
// objects of the starting thread; it opens its own database connection when it needs one.
// `finished` is emitted in the starting thread once the work has returned or raised.
class BackgroundJob : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void(JobProgress&)>;
    explicit BackgroundJob(Work work, QObject* parent = nullptr);
    // Asks the work to stop and waits for its thread.
    ~BackgroundJob() override;

    void Start();
    void Cancel() { progress_.cancel_ = true; }
    bool Running() const { return running_; }

    qint64 Total() const { return progress_.total_; }
    qint64 Done() const { return progress_.done_; }

    // Valid once finished: the work returned; it was cancelled; or the text of what it raised.
    bool Succeeded() const { return succeeded_; }
    bool WasCancelled() const { return cancelled_; }
    QString Error() const { return error_; }

    // Runs the job and waits for it in a local event loop that serves every event meanwhile.
    // Gives Succeeded().
    bool RunAndWait();

signals:
    void finished();

private:
    void Finish();

    Work work_;
    JobProgress progress_;
    QThread* thread_ = nullptr;
    bool running_ = false;
    bool succeeded_ = false;
    bool cancelled_ = false;
    QString error_;
};

} // namespace records
