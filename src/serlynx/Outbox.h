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
// A poll sends a status request (26 bytes, AA ?? 91 ...) at every tick, faster than a stalled
// or slow line carries them: at most one status request waits here, and another one is refused
// while it does. Every other frame (control commands: input on/off, PC/panel control) is always
// accepted, however long the line has stalled, so "input off" reaches the load in order. Their
// only bound, kMaxOtherBytes, guards memory against a caller that writes without end.
class Outbox {
public:
    static constexpr qint64 kMaxOtherBytes = 1 << 20;

    static bool IsStatusRequest(const QByteArray& bytes);

    // GUI thread. Accepts the whole block or nothing (closed, a status request while one
    // waits, or over the memory guard). *wake is set when the I/O thread has to be told, i.e.
    // no wake-up is on its way yet.
    bool push(QByteArray bytes, bool* wake);

    // I/O thread: takes everything waiting, in order. From then on the next push wakes it again.
    std::deque<QByteArray> take();
    // Something waits (and a wake-up has been sent for it).
    bool hasWaiting() const;

    // Closing drops whatever waits.
    void setOpen(bool open);
    bool isOpen() const;
    qint64 pending() const;

private:
    mutable QMutex mutex_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    bool statusWaiting_ = false;
    bool open_ = false;
    bool wakePosted_ = false;
};

} // namespace serlynx
