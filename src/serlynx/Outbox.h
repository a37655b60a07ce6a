#pragma once

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>
#include <deque>

namespace serlynx {

// The bytes waiting to be written, shared by the GUI thread (WriteBuffToPort) and the I/O
// thread. Bounded: what is queued here plus what QSerialPort still holds never exceeds
// kMaxPendingBytes, so frames written faster than the line carries them are refused instead of
// piling up.
class Outbox {
public:
    static constexpr qint64 kMaxPendingBytes = 4096;

    // GUI thread. Accepts the whole block or nothing (closed, or over the bound). *wake is set
    // when the I/O thread has to be told, i.e. no wake-up is on its way yet.
    bool push(QByteArray bytes, bool* wake);

    // I/O thread: takes everything queued. The bytes taken count as the port's backlog until
    // setPortBacklog() says what the port really holds.
    std::deque<QByteArray> take();
    void setPortBacklog(qint64 bytes);

    // Closing drops whatever is queued.
    void setOpen(bool open);
    bool isOpen() const;
    qint64 pending() const;

private:
    mutable QMutex mutex_;
    std::deque<QByteArray> queue_;
    qint64 queued_ = 0;
    qint64 portBacklog_ = 0;
    bool open_ = false;
    bool wakePosted_ = false;
};

} // namespace serlynx
