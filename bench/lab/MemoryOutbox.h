#pragma once

#include "central/Batch.h"

#include <deque>
#include <memory>
#include <mutex>

// A station's outbox held in memory, for simulating more stations than this machine can keep
// encrypted logs open for: the uploader is the program's own and takes from it exactly what it
// takes from the log's outbox (the run first, then the readings in order, at most maxRows a
// batch, the pending count), and a batch is dropped from it only once the store committed it.
// What it leaves out is the log itself: the outbox writer's thread and its SQLite transactions.
class MemoryOutbox {
public:
    explicit MemoryOutbox(central::RunRow run) : run_(std::move(run)) {}
    void Put(const central::ReadingRow& reading);
    // A source for the uploader (it owns the source, the outbox outlives it).
    std::unique_ptr<central::Backlog> Source();

private:
    friend class MemorySource;
    std::mutex mutex_;
    central::RunRow run_;
    bool runCommitted_ = false;
    std::deque<central::ReadingRow> readings_;
};
