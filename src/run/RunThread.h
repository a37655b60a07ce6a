#pragma once

#include <QObject>
#include <QThread>
#include <functional>

namespace run {

// The thread a run lives on: its poll timer, the serial library's deliveries, the decoding, the
// protection and every end happen here, so that a window that paints slowly, or a thread that is
// blocked for any reason, never delays a status request, a reading or a stop. The front ends
// drive what lives here through Call and are told what happens by queued signals.
class RunThread {
public:
    RunThread();
    ~RunThread(); // ends the thread's loop and waits for it
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;

    QThread* Thread() { return &thread_; }
    // An object of this thread, for queued calls and as the context of connections.
    QObject* Context() { return context_; }

    // Runs `work` on the run thread and returns once it has run. On the run thread itself, or
    // once the thread has ended, it runs at once.
    void Call(const std::function<void()>& work);

private:
    QThread thread_;
    QObject* context_ = nullptr;
};

// Runs `work` on `object`'s thread and waits for it; at once when that is this thread, or when
// that thread runs no loop (any more).
void CallOn(QObject* object, const std::function<void()>& work);

} // namespace run
