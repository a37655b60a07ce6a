#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace serlynx {

// One block handed to the window: the bytes received between two silences of the line, and
// when the last of them arrived (on the clock the bytes were fed with).
struct Delivery {
    QByteArray bytes;
    qint64 lastByteMs = 0;
};

// Cuts the received byte stream into deliveries at the silences of the line. Pure: bytes go in
// with a timestamp (any monotonic clock in milliseconds), deliveries come out; nothing here
// waits or reads a clock.
//
// The rules:
//  - received bytes are appended to the block being collected;
//  - once the line has been silent for gapMs since the last byte, the block is delivered whole,
//    whatever its size, and the next byte starts a new one;
//  - a block that grows past maxBytes cannot be a reply: it is dropped, and so is the rest of
//    it up to the next silence.
// The load answers each request with one reply and then falls silent, so a reply arrives as a
// block of exactly 26 bytes. A stray byte, a lost byte or two replies run together give a block
// of another size, which the window drops: it costs the replies it touched, never a reading
// made of shifted bytes.
class Collector {
public:
    static constexpr int kMaxBytes = 4096;

    explicit Collector(qint64 gapMs = 30, int maxBytes = kMaxBytes);

    qint64 gap() const { return gapMs_; }

    // Bytes received at nowMs. A block that had already gone silent before they came (a late
    // timer) is delivered first, on its own.
    std::optional<Delivery> feed(const QByteArray& bytes, qint64 nowMs);

    // The silence check: when a block is held and nowMs is at or past deadline(), returns it
    // and starts empty; otherwise nothing.
    std::optional<Delivery> expire(qint64 nowMs);

    // When the block goes silent (timestamp of the last byte + gap), or -1 when none is held.
    qint64 deadline() const;

    int pending() const { return static_cast<int>(buffer_.size()); }
    void clear();

private:
    QByteArray buffer_;
    qint64 lastByteMs_ = 0;
    qint64 gapMs_;
    int maxBytes_;
    bool holding_ = false;  // a block is being collected (possibly an overlong one, not kept)
    bool overlong_ = false; // the block passed maxBytes
};

} // namespace serlynx
