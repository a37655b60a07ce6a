#include "serlynx/Collector.h"

#include "frames/Frames.h"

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
    const std::uint8_t* bytes = Bytes(buffer_);
    const qsizetype size = buffer_.size();
    // A reply that waited on a rival keeps the time its own last byte came.
    const qint64 waitedSinceMs = waiting_ ? waitingSinceMs_ : nowMs;
    waiting_ = false;
    qsizetype at = 0;
    while (at < size) {
        if (bytes[at] != frames::StartByte) {
            qsizetype next = buffer_.indexOf(char(frames::StartByte), at);
            if (next < 0) next = size;
            drop(next - at);
            at = next;
            continue;
        }
        const qsizetype available = size - at;
        if (available < frames::FrameLength) {
            if (frames::CanBeginStatusReply(bytes + at, long(available)))
                break; // wait for the rest
            drop(1);
            ++at;
            continue;
        }
        if (frames::IsStatusReply(bytes + at)) {
            const Verdict verdict = judge(at);
            const qint64 lastByteMs = at == 0 ? waitedSinceMs : nowMs;
            if (verdict == Verdict::Take) {
                out->append({buffer_.mid(at, frames::FrameLength), lastByteMs});
                endDropRun();
                at += frames::FrameLength;
                continue;
            }
            if (verdict == Verdict::Wait) {
                waiting_ = true;
                waitingSinceMs_ = lastByteMs;
                break;
            }
        } else if (bytes[at + 1] == frames::Address && frames::IsFrame(bytes + at) &&
                   !overlapped(at)) {
            // A frame of the load's own that answers no status request: not noise.
            endDropRun();
            at += frames::FrameLength;
            continue;
        }
        drop(1); // slide on to the next start byte
        ++at;
    }
    buffer_.remove(0, at);
}

Collector::Verdict Collector::judge(qsizetype at) const {
    const std::uint8_t* bytes = Bytes(buffer_);
    const qsizetype size = buffer_.size();
    const qsizetype end = at + frames::FrameLength;
    for (qsizetype p = at + 1; p < end; ++p) {
        if (!frames::CanBeginStatusReply(bytes + p, long(size - p))) continue;
        if (size - p < frames::FrameLength) return Verdict::Wait;
        if (!frames::IsStatusReply(bytes + p)) continue;
        // Both check: the one the bytes after it confirm. The bytes after the earlier one lie
        // inside the later one, so there always are some.
        return frames::CanBeginStatusReply(bytes + end, long(size - end)) ? Verdict::Take
                                                                          : Verdict::Yield;
    }
    return Verdict::Take;
}

bool Collector::overlapped(qsizetype at) const {
    const std::uint8_t* bytes = Bytes(buffer_);
    const qsizetype size = buffer_.size();
    for (qsizetype p = at + 1; p < at + frames::FrameLength; ++p) {
        if (frames::CanBeginStatusReply(bytes + p, long(size - p))) return true;
    }
    return false;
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
    QList<Delivery> out;
    if (waiting_) {
        // Nothing came to complete the window that could have beaten it.
        out.append({buffer_.left(frames::FrameLength), waitingSinceMs_});
        buffer_.remove(0, frames::FrameLength);
        waiting_ = false;
        endDropRun();
    }
    // A partial reply that nothing followed: whatever it was, it is not a reply.
    drop(buffer_.size());
    buffer_.clear();
    endDropRun();
    return out;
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
    waiting_ = false;
    holding_ = false;
    overlong_ = false;
    endDropRun();
}

} // namespace serlynx
