#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace platform {

// A thread of its own for one long job, with what every such thread needs, once: it starts;
// it is asked to stop and waited for at most a bound, after which it is left to end by itself;
// it sleeps until there is work or a stop (a condition variable, never a sleep loop); and what
// it has to tell goes to its owner's thread, never to an owner that asked it to stop or is gone.
//
// Two kinds of job. A body (Start) runs once and loops by itself: it waits through
// Control::Pause and ends when Control::Stopping says so; everything it touches is shared with
// it (captured by value or by shared pointer), so that a body stuck past the bound (a name
// lookup with no server answering) harms nobody. Or a Qt event loop (StartEventLoop), for
// objects that need one (a serial port's notifiers): they are moved to LoopThread(), and the
// function given runs on that thread once its loop has ended, so that they die where they
// lived.
class WorkerThread {
public:
    struct State;

    // What the body is handed; safe to keep and use for as long as the body runs.
    class Control {
    public:
        explicit Control(std::shared_ptr<State> state) : state_(std::move(state)) {}
        // The owner asked the thread to stop.
        bool Stopping() const;
        // Waits ms (forever when below 0), or until Wake or a stop; false once stopping.
        bool Pause(int ms) const;
        // Hands fn to the owner's thread. False, with fn destroyed unrun, once the owner asked
        // the thread to stop; one queued earlier is destroyed unrun as well if the owner asks for
        // the stop (or goes) before its thread gets to it. What fn holds must let go of itself in
        // its destructor (a descriptor, say).
        bool Post(std::function<void()> fn) const;
        // Something the owner may wait for (WaitUntil) has changed.
        void Changed() const;
        // What a stop runs to cut a blocking call short (cancelling a query, closing a
        // connection); run at once when the stop came already. Runs on the stopping thread
        // under the worker's lock: clear it (with an empty function) before what it touches goes.
        void SetInterrupt(std::function<void()> interrupt) const;

    private:
        std::shared_ptr<State> state_;
    };
    using Body = std::function<void(const Control&)>;

    static constexpr int kDefaultStopMs = 3000;

    // `owner`: where Post hands things over (its thread); may be null when nothing is posted.
    // It outlives this object (it usually holds it), whose end stops the posts. `name`: the
    // thread's name, as /proc shows it.
    WorkerThread(QObject* owner, QString name);
    ~WorkerThread(); // Stop(kDefaultStopMs)
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts body on a thread of its own; false while one runs.
    bool Start(Body body);
    // Starts a thread that runs a Qt event loop; atEnd runs there once the loop has ended. False
    // while one runs.
    bool StartEventLoop(std::function<void()> atEnd = {});
    // The event loop's thread, to move objects to; null for a body.
    QThread* LoopThread() const { return loop_; }

    // Cuts the body's Pause short (there is work).
    void Wake();
    // Asks the thread to stop (Stopping, the interrupt, an event loop's end) without waiting and
    // without holding back what it still posts.
    void RequestStop();
    // Asks the thread to stop, holds back everything it posts from now on, and waits at most
    // boundMs for it. True when it ended; false when it was left to end by itself.
    bool Stop(int boundMs);
    // Started, and its body or loop has not ended yet.
    bool Running() const;
    // Waits at most timeoutMs until done() holds, looking again each time the body says
    // Changed or ends (and, with wake, waking it before each wait). done() runs on this thread
    // without any lock. True when done() held.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs, bool wake = false);

private:
    void Leave(); // forgets a thread that ended or was left to end

    QObject* owner_;
    QString name_;
    std::shared_ptr<State> state_;
    std::thread thread_;
    QThread* loop_ = nullptr;
};

namespace detail {
template <typename R> struct PendingCall {
    QSemaphore done;
    QMutex mutex;
    bool finished = false;
    bool abandoned = false;
    R result{};
};
} // namespace detail

// Runs fn() on `context`'s thread and waits at most timeoutMs for its result; empty when that
// thread did not get to it in time. If the caller gave up before fn() finished, undo(result)
// runs there instead (closing a port that opened too late for anyone to know, say). A call that
// thread never gets to (its loop ended) is destroyed unrun.
template <typename R, typename Fn, typename Undo>
std::optional<R> CallWithin(QObject* context, Fn fn, Undo undo, int timeoutMs) {
    auto call = std::make_shared<detail::PendingCall<R>>();
    const bool posted = QMetaObject::invokeMethod(
        context,
        [call, fn, undo] {
            R r = fn();
            QMutexLocker lock(&call->mutex);
            if (call->abandoned) {
                lock.unlock();
                undo(r);
                return;
            }
            call->result = std::move(r);
            call->finished = true;
            call->done.release();
        },
        Qt::QueuedConnection);
    if (!posted) return std::nullopt;
    if (call->done.tryAcquire(1, timeoutMs)) return call->result;
    QMutexLocker lock(&call->mutex);
    if (call->finished) return call->result;
    call->abandoned = true;
    return std::nullopt;
}

} // namespace platform
