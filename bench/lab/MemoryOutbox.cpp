/*
 * Serves a MemoryOutbox to the uploader as a central::Backlog. Put appends readings under the
 * outbox's mutex, and Source hands out a MemorySource that refers to the outbox. The source's Next
 * copies the oldest readings into a batch, and Acknowledge drops them afterwards, so a batch that
 * is never acknowledged is offered again.
 */
#include "MemoryOutbox.h"

class MemorySource : public central::Backlog {
public:
    explicit MemorySource(MemoryOutbox& outbox) : outbox_(outbox) {}

    platform::Result<central::Batch> Next(int maxRows) override {
        central::Batch out;
        central::Batch* const batch = &out;
        std::lock_guard lock(outbox_.mutex_);
        batch->station = outbox_.run_.station;
        if (!outbox_.runCommitted_) batch->runs << outbox_.run_;
        // With 5 readings queued and maxRows 3: n is 3, full is true and pending is 2.
        const qsizetype n = std::min<qsizetype>(maxRows, qsizetype(outbox_.readings_.size()));
        for (qsizetype i = 0; i < n; ++i)
            batch->readings << outbox_.readings_[size_t(i)];
        batch->readingMark = n;
        batch->full = qsizetype(outbox_.readings_.size()) > n;
        batch->pending = qsizetype(outbox_.readings_.size()) - n;
        return out;
    }

    platform::Status Acknowledge(const central::Batch& batch) override {
        std::lock_guard lock(outbox_.mutex_);
        outbox_.runCommitted_ = true;
        // Pops from the front, where Next took the batch's readings, because Put only appends at
        // the back. The emptiness check stops at the end of the queue.
        for (std::int64_t i = 0; i < batch.readingMark && !outbox_.readings_.empty(); ++i)
            outbox_.readings_.pop_front();
        return platform::Done();
    }

private:
    MemoryOutbox& outbox_;
};

void MemoryOutbox::Put(const central::ReadingRow& reading) {
    std::lock_guard lock(mutex_);
    readings_.push_back(reading);
}

std::unique_ptr<central::Backlog> MemoryOutbox::Source() {
    return std::make_unique<MemorySource>(*this);
}
