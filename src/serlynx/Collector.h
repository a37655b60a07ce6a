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
//  - Checked (the default): a reply is FrameLength bytes that form a status reply (start byte,
//    address and command bytes of the request it answers, and the sum of the bytes before it in
//    the last byte; see frames::IsStatusReply). It is delivered as soon as its last byte is in,
//    however it was cut into pieces and however long the pauses between them. Bytes that cannot
//    start one are dropped up to the next start byte; a start byte whose window does not check
//    is dropped alone, so the search slides on to the next start byte (a stray byte costs
//    nothing, a damaged reply only itself). A partial reply that hears nothing more for holdMs
//    is dropped.
//    Two windows that overlap can both check (a stray header or the head of a damaged reply
//    just before a reply, its checksum colliding by chance). The bytes after them decide: the
//    earlier one is taken only when what follows it begins like a reply, else the later one is.
//    While a window that could still beat a checking one is incomplete, the checking one waits
//    for it (at most holdMs; then it is delivered with the time its own last byte came).
//    A whole frame of the load's protocol that is no status reply (an answer to a control
//    command, an echo of one) is passed over without counting as dropped.
//  - Silence, for a load that does not fill the start, address, command and checksum bytes: a
//    block is what arrives between two silences of the line (gapMs without a byte). A block of
//    exactly FrameLength bytes is delivered; any other is dropped.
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
    enum class Verdict { Take, Yield, Wait };
    void scan(qint64 nowMs, QList<Delivery>* out);
    // The status reply at `at` against the windows that overlap it.
    Verdict judge(qsizetype at) const;
    // Whether a window that could be a status reply starts inside the frame at `at`.
    bool overlapped(qsizetype at) const;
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
    qint64 runBytes_ = 0;       // bytes in the run of dropped bytes going on
    bool waiting_ = false;      // checked rule: the buffer starts with a reply that waits (Wait)
    qint64 waitingSinceMs_ = 0; // when that reply's last byte came
};

} // namespace serlynx
