#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM (logout, shutdown, service managers), SIGINT (Ctrl-C in the terminal) and SIGHUP (the
// terminal went away) brought to the GUI thread. The handler only writes the signal's number
// into a pipe; a socket notifier on the pipe's other end reports it from the event loop, so no
// Qt code ever runs inside a signal handler. One watch at a time; the dispositions it replaced
// come back when it is destroyed.
class SignalWatch : public QObject {
    Q_OBJECT
public:
    explicit SignalWatch(std::function<void(int signal)> arrived, QObject* parent = nullptr);
    ~SignalWatch() override;

    // Signals still arrive but are no longer reported: they neither end nor interrupt anything.
    void StopReporting();

    // From now on the signals watched are ignored, with no watch needed: for the last moments of
    // a program that is shutting down (the serial library still lets the closing frames out),
    // which one more Ctrl-C must not cut short. A watch destroyed after this leaves them ignored.
    static void IgnoreFromNowOn();

    // The signals watched.
    static constexpr int Signals[] = {15 /*SIGTERM*/, 2 /*SIGINT*/, 1 /*SIGHUP*/};

private:
    void Drain();

    std::function<void(int)> arrived_;
    QSocketNotifier* notifier_ = nullptr;
    int readFd_ = -1;
};
