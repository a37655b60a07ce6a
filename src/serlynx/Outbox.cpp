#include "Outbox.h"

namespace serlynx {

bool Outbox::push(QByteArray bytes, bool* wake) {
    QMutexLocker lock(&mutex_);
    *wake = false;
    if (!open_) return false;
    if (queued_ + portBacklog_ + bytes.size() > kMaxPendingBytes) return false;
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
    portBacklog_ += queued_;
    queued_ = 0;
    wakePosted_ = false;
    return out;
}

void Outbox::setPortBacklog(qint64 bytes) {
    QMutexLocker lock(&mutex_);
    portBacklog_ = bytes;
}

void Outbox::setOpen(bool open) {
    QMutexLocker lock(&mutex_);
    open_ = open;
    queue_.clear();
    queued_ = 0;
    portBacklog_ = 0;
}

bool Outbox::isOpen() const {
    QMutexLocker lock(&mutex_);
    return open_;
}

qint64 Outbox::pending() const {
    QMutexLocker lock(&mutex_);
    return queued_ + portBacklog_;
}

} // namespace serlynx
