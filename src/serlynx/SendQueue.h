#pragma once

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>
#include <deque>

namespace serlynx {

// The frames waiting to be written, shared by the GUI thread (WriteBuffToPort) and the I/O
// thread, kept in the order they were handed over. The I/O thread takes them only once the
// line has sent what it was given before, so they wait here rather than behind the line.
//
// A poll sends a status request at every tick, faster than a stalled or slow line carries
// them: at most one status request waits here, and another one is refused while it does. Every
// other frame (control commands: input on/off, PC/panel control) is always accepted, however
// long the line has stalled, so "input off" reaches the load in order. Their only bound,
// kMaxOtherBytes, guards memory against a caller that writes without end. Such a frame never
// waits behind a status request; the request waiting when it comes is dropped instead, so
// that nothing handed over before it goes out after it (no request follows "input off").
//
// While the device is lost (an adapter pulled), control frames are still accepted and wait for
// its return; status requests are refused, as there is nothing to poll.
class SendQueue {
public:
    enum class Line { Closed, Open, Lost };
    static constexpr qint64 kMaxOtherBytes = 1 << 20;

    static bool IsStatusRequest(const QByteArray& bytes);

    // GUI thread. Accepts the whole block or nothing (closed, a status request while one
    // waits or while the device is lost, or over the memory guard); any other block accepted
    // drops the status request waiting. *wake is set when the I/O
    // thread has to be told, i.e. no wake-up is on its way yet.
    bool push(QByteArray bytes, bool* wake);

    // I/O thread: takes what waits, in order; with withRequest false a waiting status request
    // stays (it waits for the load's answer to the one before) while control frames go past
    // it. From then on the next push wakes the I/O thread again.
    std::deque<QByteArray> take(bool withRequest = true);
    // Something waits (and a wake-up has been sent for it).
    bool hasWaiting() const;
    // A status request waits.
    bool requestWaiting() const;

    // Closed drops whatever waits; Lost drops a waiting status request and keeps the rest.
    void setLine(Line line);
    Line line() const;
    bool isOpen() const { return line() == Line::Open; }
    // Shorthand for setLine(Open / Closed).
    void setOpen(bool open) { setLine(open ? Line::Open : Line::Closed); }
    qint64 pending() const;

private:
    void dropRequest();

    mutable QMutex mutex_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    bool statusWaiting_ = false;
    Line line_ = Line::Closed;
    bool wakePosted_ = false;
};

} // namespace serlynx
