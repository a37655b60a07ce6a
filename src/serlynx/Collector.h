#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace serlynx {

// One reply handed to the window, and when its last byte arrived (on the clock the bytes were
// fed with).
struct Delivery {
    QByteArray bytes;
    qint64 lastByteMs = 0;
};

// Finds the load's replies in the received byte stream. Pure: bytes go in with a timestamp (any
// monotonic clock in milliseconds), replies come out; nothing here waits or reads a clock.
//
// Two rules, one per load:
//  - Checked (the default): a reply is FrameLength bytes that form a frame (start byte, then
//    the sum of the bytes before it in the last byte; see frames::IsFrame). It is delivered as
//    soon as its last byte is in, however it was cut into pieces and however long the pauses
//    between them. Bytes that cannot start one are dropped up to the next start byte; a start
//    byte whose window does not check is dropped alone, so the search slides on to the next
//    start byte (a stray byte costs nothing, a damaged reply only itself). A partial reply that
//    hears nothing more for holdMs is dropped.
//  - Silence, for a load that does not fill the start and checksum bytes: a block is what
//    arrives between two silences of the line (gapMs without a byte). A block of exactly
//    FrameLength bytes is delivered; any other is dropped.
//
// Nothing else is ever delivered. What is dropped is counted in blocks: under the checked rule
// a run of dropped bytes (ended by a reply, or by a partial reply dropped for its age) counts
// once per FrameLength bytes, rounded, and at least once: a damaged reply counts one, a stray
// byte one, a load whose replies never check one per reply; under the silence rule each block
// dropped counts one.
class Collector {
public:
    enum class Rule { Checked, Silence };
    static constexpr qint64 kHoldMs = 500;
    static constexpr int kMaxBytes = 4096;

    explicit Collector(Rule rule = Rule::Checked, qint64 gapMs = 30, qint64 holdMs = kHoldMs);

    Rule rule() const { return rule_; }
    qint64 gap() const { return gapMs_; }

    // Bytes received at nowMs; the replies they complete, in order. Under the silence rule a
    // block that had already gone silent before they came (a late timer) is closed first.
    QList<Delivery> feed(const QByteArray& bytes, qint64 nowMs);

    // The timer's check at nowMs: closes the silent block (silence rule) or drops the partial
    // reply held too long (checked rule). Returns what that delivers.
    QList<Delivery> expire(qint64 nowMs);

    // When expire() has something to do, or -1 when nothing is held.
    qint64 deadline() const;

    // Blocks dropped since this collector was made.
    qint64 dropped() const { return dropped_; }
    int pending() const { return static_cast<int>(buffer_.size()); }
    void clear();

private:
    void scan(qint64 nowMs, QList<Delivery>* out);
    void drop(qsizetype count);
    void endDropRun() { runBytes_ = 0; }
    QList<Delivery> closeBlock();

    Rule rule_;
    qint64 gapMs_;
    qint64 holdMs_;
    QByteArray buffer_;
    qint64 lastByteMs_ = 0;
    bool holding_ = false;  // silence rule: a block is open (possibly an overlong one, not kept)
    bool overlong_ = false; // silence rule: the block passed kMaxBytes
    qint64 dropped_ = 0;
    qint64 runBytes_ = 0; // bytes in the run of dropped bytes going on
};

} // namespace serlynx
