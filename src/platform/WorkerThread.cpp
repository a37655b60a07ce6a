#include "platform/WorkerThread.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace platform {

// One start's worth of shared state: the thread keeps its share, so that a thread left to end
// by itself still has it after its owner is gone.
struct WorkerThread::State {
    std::mutex mutex;
    std::condition_variable wake;    // the body's Pause
    std::condition_variable changed; // the owner's WaitUntil
    bool stopping = false;
    bool woken = false;
    bool finished = false;
    std::uint64_t changes = 0;
    std::function<void()> interrupt;
    QPointer<QObject> owner;
    // Read on the owner's thread when something posted comes due.
    std::atomic<bool> delivering{true};

    void Finish() {
        {
            const std::lock_guard lock(mutex);
            finished = true;
            ++changes;
            interrupt = nullptr;
        }
        changed.notify_all();
    }
};

namespace {

// Runs an event loop, then the owner's last word on its own thread.
class EventLoopThread : public QThread {
public:
    EventLoopThread(std::shared_ptr<WorkerThread::State> state, std::function<void()> atEnd)
        : state_(std::move(state)), atEnd_(std::move(atEnd)) {}

protected:
    void run() override {
        exec();
        if (atEnd_) atEnd_();
        state_->Finish();
    }

private:
    std::shared_ptr<WorkerThread::State> state_;
    std::function<void()> atEnd_;
};

} // namespace

bool WorkerThread::Control::Stopping() const {
    const std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

bool WorkerThread::Control::Pause(int ms) const {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    const auto ready = [&s] { return s.stopping || s.woken; };
    if (ms < 0)
        s.wake.wait(lock, ready);
    else
        s.wake.wait_for(lock, std::chrono::milliseconds(ms), ready);
    s.woken = false;
    return !s.stopping;
}

bool WorkerThread::Control::Post(std::function<void()> fn) const {
    // Under the lock, so that the owner cannot stop (and then go) between the look and the post.
    const std::lock_guard lock(state_->mutex);
    if (!state_->delivering || state_->owner.isNull()) return false;
    return QMetaObject::invokeMethod(
        state_->owner.data(),
        [state = state_, fn = std::move(fn)] {
            if (state->delivering) fn();
        },
        Qt::QueuedConnection);
}

void WorkerThread::Control::Changed() const {
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->changes;
    }
    state_->changed.notify_all();
}

void WorkerThread::Control::SetInterrupt(std::function<void()> interrupt) const {
    const std::lock_guard lock(state_->mutex);
    if (state_->stopping && interrupt) interrupt();
    state_->interrupt = std::move(interrupt);
}

WorkerThread::WorkerThread(QObject* owner, QString name) : owner_(owner), name_(std::move(name)) {}

WorkerThread::~WorkerThread() {
    Stop(kDefaultStopMs);
}

bool WorkerThread::Start(Body body) {
    if (Running()) return false;
    Leave();
    state_ = std::make_shared<State>();
    state_->owner = owner_;
    thread_ = std::thread([state = state_, body = std::move(body), name = name_.left(15).toUtf8()] {
        pthread_setname_np(pthread_self(), name.constData());
        body(Control(state));
        state->Finish();
    });
    return true;
}

bool WorkerThread::StartEventLoop(std::function<void()> atEnd) {
    if (Running()) return false;
    Leave();
    state_ = std::make_shared<State>();
    state_->owner = owner_;
    loop_ = new EventLoopThread(state_, std::move(atEnd));
    loop_->setObjectName(name_); // also the thread's name in /proc
    loop_->start();
    return true;
}

void WorkerThread::Wake() {
    if (!state_) return;
    {
        const std::lock_guard lock(state_->mutex);
        state_->woken = true;
    }
    state_->wake.notify_all();
}

void WorkerThread::RequestStop() {
    if (!state_) return;
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (state_->interrupt) state_->interrupt();
    }
    state_->wake.notify_all();
    if (loop_ != nullptr) loop_->quit(); // before its loop began, the loop ends at once
}

bool WorkerThread::Stop(int boundMs) {
    if (!state_) return true;
    {
        const std::lock_guard lock(state_->mutex);
        state_->delivering = false;
    }
    RequestStop();
    const bool ended = WaitUntil([] { return false; }, boundMs) || !Running();
    Leave();
    return ended;
}

bool WorkerThread::Running() const {
    if (!state_) return false;
    const std::lock_guard lock(state_->mutex);
    return !state_->finished;
}

bool WorkerThread::WaitUntil(const std::function<bool()>& done, int timeoutMs, bool wake) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::shared_ptr<State> s = state_;
    for (;;) {
        std::uint64_t seen = 0;
        if (s) {
            const std::lock_guard lock(s->mutex);
            seen = s->changes;
        }
        if (done()) return true;
        if (!s) return false;
        if (wake) Wake();
        std::unique_lock lock(s->mutex);
        if (s->finished && s->changes == seen) return false;
        if (!s->changed.wait_until(lock, until, [&] { return s->changes != seen; })) return false;
    }
}

void WorkerThread::Leave() {
    const bool ended = !Running();
    if (thread_.joinable()) {
        // A body that ended is joined (at once); one still running keeps its own share of the
        // state and ends by itself.
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }
    if (loop_ != nullptr) {
        if (ended) {
            loop_->wait();
            delete loop_;
        } else {
            // A QThread must not be destroyed under itself: it goes once it has ended, if its
            // owner's loop is still there to see it, else with the process.
            QObject::connect(loop_, &QThread::finished, loop_, &QObject::deleteLater);
        }
        loop_ = nullptr;
    }
    state_.reset();
}

} // namespace platform
