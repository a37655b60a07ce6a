#include "Collector.h"

namespace serlynx {

Collector::Collector(qint64 gapMs, int maxBytes)
    : gapMs_(gapMs), maxBytes_(maxBytes > 0 ? maxBytes : kMaxBytes) {}

std::optional<Delivery> Collector::feed(const QByteArray& bytes, qint64 nowMs) {
    std::optional<Delivery> stale = expire(nowMs);
    if (bytes.isEmpty()) return stale;
    holding_ = true;
    lastByteMs_ = nowMs;
    if (!overlong_ && buffer_.size() + bytes.size() > maxBytes_) {
        overlong_ = true;
        buffer_.clear();
    }
    if (!overlong_) buffer_.append(bytes);
    return stale;
}

std::optional<Delivery> Collector::expire(qint64 nowMs) {
    if (!holding_ || nowMs - lastByteMs_ < gapMs_) return std::nullopt;
    const bool overlong = overlong_;
    Delivery out{QByteArray(), lastByteMs_};
    out.bytes.swap(buffer_);
    clear();
    if (overlong) return std::nullopt;
    return out;
}

qint64 Collector::deadline() const {
    return holding_ ? lastByteMs_ + gapMs_ : -1;
}

void Collector::clear() {
    buffer_.clear();
    holding_ = false;
    overlong_ = false;
}

} // namespace serlynx
