#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace serlynx {

// What the library has written to the line and what the load has shown it took, for two rules
// that the kernel's output queue cannot decide on every device (on a pty it always reads 0, so a
// stalled far end looks like an idle line until the kernel's buffer is full):
//
//  - At most one status request is out unanswered. A request written opens a wait that ends
//    when the load answers it: a reply recognised or a block dropped, bytes received followed
//    by gapMs of silence (an answer the collector still holds, e.g. one that lost a byte), or,
//    for a load that says nothing at all, waitMs after the request. Until then the next request
//    waits in the send queue, and the poll's further requests are refused there.
//  - Control frames written since the last answered request are kept ("unconfirmed"): an answer
//    shows the load read past what was written before its request. Should the line stall long
//    enough for the kernel's buffer to fill with requests, closing can drop that stale output
//    and write these again, in order, so that the last commands still reach the load.
//
// Pure: frames and timestamps in, decisions out.
class SendLedger {
public:
    static constexpr int kMaxUnconfirmed = 1024;

    SendLedger(qint64 gapMs = 150, qint64 waitMs = 1000);
    // New line settings: the same frames owed, other times.
    void setTiming(qint64 gapMs, qint64 waitMs) {
        gapMs_ = gapMs;
        waitMs_ = waitMs;
    }

    // A frame was handed to the port at nowMs.
    void wrote(const QByteArray& frame, qint64 nowMs);
    // Bytes arrived at nowMs.
    void received(qint64 nowMs);
    // A reply was recognised or a block dropped: the load answered.
    void answered();

    // Whether a status request may be written at nowMs.
    bool mayRequest(qint64 nowMs) const;
    // When mayRequest() turns true without anything arriving first: now or later (-1: no
    // request is out).
    qint64 requestDueMs() const;

    const QList<QByteArray>& unconfirmed() const { return unconfirmed_; }
    // A new line: nothing is out, nothing is owed.
    void clear();

private:
    qint64 gapMs_;
    qint64 waitMs_;
    bool requestOut_ = false;
    qint64 requestAtMs_ = 0;
    qint64 lastByteMs_ = -1; // last byte received since the request went out (-1: none)
    QList<QByteArray> unconfirmed_;
    qsizetype beforeRequest_ = 0; // unconfirmed frames written before the request out
};

} // namespace serlynx
