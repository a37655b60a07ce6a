#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace serlynx {

// Cuts the received byte stream into deliveries. Pure: bytes go in with a timestamp (any
// monotonic clock in milliseconds), deliveries come out; nothing here waits or reads a clock.
//
// The rules:
//  - received bytes are appended to the collector;
//  - every time it holds frameSize (26) bytes, those bytes are delivered at once;
//  - bytes left over once the line has been silent for gapMs since the last byte are
//    delivered as one block of their own size (the window drops any size other than 26),
//    and the collector starts empty again.
// So a stray or lost byte spoils at most the reply it hits: the silence after that reply
// empties the collector before the next one arrives.
class Collector {
public:
    static constexpr int kFrameSize = 26;

    explicit Collector(qint64 gapMs = 25, int frameSize = kFrameSize);

    void setGap(qint64 gapMs) { gapMs_ = gapMs; }
    qint64 gap() const { return gapMs_; }
    int frameSize() const { return frameSize_; }

    // Bytes received at nowMs. Returns the deliveries they complete, in order. Leftovers that
    // had already gone silent for the gap before these bytes came (a late timer) are delivered
    // first, on their own.
    QList<QByteArray> feed(const QByteArray& bytes, qint64 nowMs);

    // The silence check: when leftovers exist and nowMs is at or past deadline(), returns them
    // as one delivery and empties the collector; otherwise nothing.
    std::optional<QByteArray> expire(qint64 nowMs);

    // When the leftovers go silent (timestamp of the last byte + gap), or -1 when empty.
    qint64 deadline() const;

    int pending() const { return static_cast<int>(buffer_.size()); }
    void clear() { buffer_.clear(); }

private:
    QByteArray buffer_;
    qint64 lastByteMs_ = 0;
    qint64 gapMs_;
    int frameSize_;
};

} // namespace serlynx
