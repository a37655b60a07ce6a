#include "Collector.h"

namespace serlynx {

Collector::Collector(qint64 gapMs, int frameSize)
    : gapMs_(gapMs), frameSize_(frameSize > 0 ? frameSize : kFrameSize) {}

QList<QByteArray> Collector::feed(const QByteArray& bytes, qint64 nowMs) {
    QList<QByteArray> out;
    if (auto stale = expire(nowMs)) out.append(*stale);
    if (bytes.isEmpty()) return out;
    buffer_.append(bytes);
    lastByteMs_ = nowMs;
    qsizetype start = 0;
    while (buffer_.size() - start >= frameSize_) {
        out.append(buffer_.mid(start, frameSize_));
        start += frameSize_;
    }
    if (start > 0) buffer_.remove(0, start);
    return out;
}

std::optional<QByteArray> Collector::expire(qint64 nowMs) {
    if (buffer_.isEmpty() || nowMs - lastByteMs_ < gapMs_) return std::nullopt;
    QByteArray out;
    out.swap(buffer_);
    return out;
}

qint64 Collector::deadline() const {
    return buffer_.isEmpty() ? -1 : lastByteMs_ + gapMs_;
}

} // namespace serlynx
