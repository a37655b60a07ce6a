/*
 * Queues outgoing frames under one mutex, between the thread calling push and the I/O thread
 * calling take. queued_ counts the bytes waiting, and statusWaiting_ marks the single status
 * request allowed in the queue. wakePosted_ keeps push from asking for another wake-up before take
 * has run. setLine switches between closed, open and lost, and clears the state to match.
 */
#include "serlynx/Outbox.h"

#include "frames/Frames.h"

#include <algorithm>

namespace serlynx {

bool Outbox::IsStatusRequest(const QByteArray& bytes) {
    return frames::IsStatusRequest(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   int(bytes.size()));
}

bool Outbox::push(QByteArray bytes, bool* wake) {
    QMutexLocker lock(&mutex_);
    *wake = false;
    if (line_ == Line::Closed) return false;
    const bool status = IsStatusRequest(bytes);
    if (status) {
        // A second status request is refused while one waits, and none is queued while the line is
        // lost.
        if (statusWaiting_ || line_ == Line::Lost) return false;
        statusWaiting_ = true;
    } else if (queued_ + bytes.size() > kMaxOtherBytes) {
        return false;
    } else {
        // An accepted control frame removes the waiting request, so no request is sent after a
        // command handed over later.
        dropRequest();
    }
    queued_ += bytes.size();
    queue_.push_back(std::move(bytes));
    // On a lost line the frame is kept but no wake-up is asked for; setLine clears wakePosted_, so
    // the first push after reopening asks for one.
    if (!wakePosted_ && line_ == Line::Open) {
        wakePosted_ = true;
        *wake = true;
    }
    return true;
}

std::deque<QByteArray> Outbox::take(bool withRequest) {
    QMutexLocker lock(&mutex_);
    std::deque<QByteArray> out;
    wakePosted_ = false;
    // With withRequest false and a request waiting, control frames leave in order, while the
    // request stays queued and keeps both statusWaiting_ and its bytes in queued_.
    if (withRequest || !statusWaiting_) {
        out.swap(queue_);
        queued_ = 0;
        statusWaiting_ = false;
        return out;
    }
    std::deque<QByteArray> kept;
    for (QByteArray& b : queue_) {
        if (IsStatusRequest(b)) {
            kept.push_back(std::move(b));
        } else {
            queued_ -= b.size();
            out.push_back(std::move(b));
        }
    }
    queue_.swap(kept);
    return out;
}

bool Outbox::hasWaiting() const {
    QMutexLocker lock(&mutex_);
    return !queue_.empty();
}

bool Outbox::requestWaiting() const {
    QMutexLocker lock(&mutex_);
    return statusWaiting_;
}

void Outbox::dropRequest() {
    if (!statusWaiting_) return;
    // At most one request is ever queued, so the first match is that one.
    const auto it = std::find_if(queue_.begin(), queue_.end(),
                                 [](const QByteArray& b) { return IsStatusRequest(b); });
    if (it != queue_.end()) {
        queued_ -= it->size();
        queue_.erase(it);
    }
    statusWaiting_ = false;
}

void Outbox::setLine(Line line) {
    QMutexLocker lock(&mutex_);
    line_ = line;
    if (line == Line::Closed) {
        queue_.clear();
        queued_ = 0;
        statusWaiting_ = false;
    } else if (line == Line::Lost) {
        dropRequest();
    }
    wakePosted_ = false; // a wake-up still on its way finds nothing, the next push sends one
}

Outbox::Line Outbox::line() const {
    QMutexLocker lock(&mutex_);
    return line_;
}

qint64 Outbox::pending() const {
    QMutexLocker lock(&mutex_);
    return queued_;
}

} // namespace serlynx
