#include "Outbox.h"

namespace serlynx {

bool Outbox::IsStatusRequest(const QByteArray& bytes) {
    return bytes.size() == 26 && quint8(bytes[0]) == 0xAA && quint8(bytes[2]) == 0x91;
}

bool Outbox::push(QByteArray bytes, bool* wake) {
    QMutexLocker lock(&mutex_);
    *wake = false;
    if (!open_) return false;
    const bool status = IsStatusRequest(bytes);
    if (status) {
        if (statusWaiting_) return false;
        statusWaiting_ = true;
    } else if (queued_ + bytes.size() > kMaxOtherBytes) {
        return false;
    }
    queued_ += bytes.size();
    queue_.push_back(std::move(bytes));
    if (!wakePosted_) {
        wakePosted_ = true;
        *wake = true;
    }
    return true;
}

std::deque<QByteArray> Outbox::take() {
    QMutexLocker lock(&mutex_);
    std::deque<QByteArray> out;
    out.swap(queue_);
    queued_ = 0;
    statusWaiting_ = false;
    wakePosted_ = false;
    return out;
}

bool Outbox::hasWaiting() const {
    QMutexLocker lock(&mutex_);
    return !queue_.empty();
}

void Outbox::setOpen(bool open) {
    QMutexLocker lock(&mutex_);
    open_ = open;
    queue_.clear();
    queued_ = 0;
    statusWaiting_ = false;
    wakePosted_ = false; // a wake-up still on its way finds nothing, the next push sends one
}

bool Outbox::isOpen() const {
    QMutexLocker lock(&mutex_);
    return open_;
}

qint64 Outbox::pending() const {
    QMutexLocker lock(&mutex_);
    return queued_;
}

} // namespace serlynx
