/*
 * Tracks the single status request that is out and the control frames written since the last
 * answered one. wrote, received and answered feed it timestamped events. requestDueMs combines the
 * request's time plus waitMs_ with the last received byte plus gapMs_ to say when the next request
 * may go.
 */
#include "serlynx/SendLedger.h"

#include "frames/Frames.h"

#include <algorithm>

namespace serlynx {

SendLedger::SendLedger(qint64 gapMs, qint64 waitMs) : gapMs_(gapMs), waitMs_(waitMs) {}

void SendLedger::wrote(const QByteArray& frame, qint64 nowMs) {
    if (frames::IsStatusRequest(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                int(frame.size()))) {
        // Bytes that came after the previous request were its answer, even those the collector
        // could not make a reply of.
        if (requestOut_ && lastByteMs_ >= 0) answered();
        requestOut_ = true;
        requestAtMs_ = nowMs;
        lastByteMs_ = -1;
        // Frames already unconfirmed when this request goes out are the ones its answer confirms;
        // frames written later wait for a later answer.
        beforeRequest_ = unconfirmed_.size();
        return;
    }
    unconfirmed_.append(frame);
    if (unconfirmed_.size() > kMaxUnconfirmed) {
        unconfirmed_.removeFirst();
        // Dropping the oldest frame moves the boundary down by one, so that it still counts only
        // frames written before the request.
        beforeRequest_ = std::max<qsizetype>(0, beforeRequest_ - 1);
    }
}

void SendLedger::received(qint64 nowMs) {
    if (requestOut_) lastByteMs_ = nowMs;
}

void SendLedger::answered() {
    if (!requestOut_) return;
    requestOut_ = false;
    // Example: three unconfirmed frames with beforeRequest_ 2 leave only the third, the one
    // written after the request.
    unconfirmed_.remove(0, beforeRequest_);
    beforeRequest_ = 0;
}

bool SendLedger::mayRequest(qint64 nowMs) const {
    const qint64 due = requestDueMs();
    return due < 0 || nowMs >= due;
}

qint64 SendLedger::requestDueMs() const {
    if (!requestOut_) return -1;
    qint64 due = requestAtMs_ + waitMs_;
    // Example: a request at 1000 with waitMs_ 1000 and a byte at 1200 with gapMs_ 150 makes the
    // next request due at 1350; with no byte received it stays 2000.
    if (lastByteMs_ >= 0) due = std::min(due, lastByteMs_ + gapMs_);
    return due;
}

void SendLedger::clear() {
    requestOut_ = false;
    lastByteMs_ = -1;
    unconfirmed_.clear();
    beforeRequest_ = 0;
}

} // namespace serlynx
