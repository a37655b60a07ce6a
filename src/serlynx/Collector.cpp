#include "Collector.h"

#include "Frames.h"

#include <algorithm>

namespace serlynx {

namespace {
const std::uint8_t* Bytes(const QByteArray& b) {
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}
} // namespace

Collector::Collector(Rule rule, qint64 gapMs, qint64 holdMs)
    : rule_(rule), gapMs_(gapMs), holdMs_(holdMs) {}

QList<Delivery> Collector::feed(const QByteArray& bytes, qint64 nowMs) {
    QList<Delivery> out = expire(nowMs);
    if (bytes.isEmpty()) return out;
    lastByteMs_ = nowMs;
    if (rule_ == Rule::Silence) {
        holding_ = true;
        if (!overlong_ && buffer_.size() + bytes.size() > kMaxBytes) {
            overlong_ = true;
            buffer_.clear();
        }
        if (!overlong_) buffer_.append(bytes);
        return out;
    }
    buffer_.append(bytes);
    scan(nowMs, &out);
    return out;
}

void Collector::scan(qint64 nowMs, QList<Delivery>* out) {
    qsizetype at = 0;
    while (at < buffer_.size()) {
        if (quint8(buffer_[at]) != frames::StartByte) {
            qsizetype next = buffer_.indexOf(char(frames::StartByte), at);
            if (next < 0) next = buffer_.size();
            drop(next - at);
            at = next;
            continue;
        }
        if (buffer_.size() - at < frames::FrameLength) break; // wait for the rest
        if (frames::IsFrame(Bytes(buffer_) + at)) {
            out->append({buffer_.mid(at, frames::FrameLength), nowMs});
            at += frames::FrameLength;
            endDropRun();
        } else {
            drop(1); // slide on to the next start byte
            ++at;
        }
    }
    buffer_.remove(0, at);
}

void Collector::drop(qsizetype count) {
    if (count <= 0) return;
    // A run of n bytes is n / FrameLength blocks, rounded, and at least one: a damaged reply,
    // a byte short or a byte long, counts one.
    auto blocks = [](qint64 n) {
        return n == 0 ? 0
                      : std::max<qint64>(1, (n + frames::FrameLength / 2) / frames::FrameLength);
    };
    dropped_ += blocks(runBytes_ + count) - blocks(runBytes_);
    runBytes_ += count;
}

QList<Delivery> Collector::expire(qint64 nowMs) {
    const qint64 due = deadline();
    if (due < 0 || nowMs < due) return {};
    if (rule_ == Rule::Silence) return closeBlock();
    // A partial reply that nothing followed: whatever it was, it is not a reply.
    drop(buffer_.size());
    buffer_.clear();
    endDropRun();
    return {};
}

QList<Delivery> Collector::closeBlock() {
    QList<Delivery> out;
    if (!overlong_ && buffer_.size() == frames::FrameLength)
        out.append({buffer_, lastByteMs_});
    else
        ++dropped_; // the block between two silences is the unit here, whatever its size
    buffer_.clear();
    holding_ = false;
    overlong_ = false;
    return out;
}

qint64 Collector::deadline() const {
    if (rule_ == Rule::Silence) return holding_ ? lastByteMs_ + gapMs_ : -1;
    return buffer_.isEmpty() ? -1 : lastByteMs_ + holdMs_;
}

void Collector::clear() {
    buffer_.clear();
    holding_ = false;
    overlong_ = false;
    endDropRun();
}

} // namespace serlynx
