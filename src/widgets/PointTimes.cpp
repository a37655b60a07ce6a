/*
 * Keeps one moment per point in lazily allocated chunks of 4096 entries; Append writes at index
 * count_ and At reads back, giving None for any index whose chunk never received a real moment.
 */
#include "widgets/PointTimes.h"

#include <algorithm>

void PointTimes::Append(std::int64_t msSinceEpoch) {
    const auto chunk = static_cast<std::size_t>(count_ >> ChunkBits);
    // A None moment only advances count_, so it never allocates.
    if (msSinceEpoch != None) {
        if (chunks_.size() <= chunk) chunks_.resize(chunk + 1);
        if (!chunks_[chunk]) {
            chunks_[chunk] = std::make_unique<std::int64_t[]>(ChunkSize);
            // Earlier slots of a new chunk that were skipped must read as None.
            std::fill_n(chunks_[chunk].get(), ChunkSize, None);
        }
        chunks_[chunk][count_ & ChunkMask] = msSinceEpoch;
    }
    ++count_;
}

void PointTimes::Clear() {
    chunks_.clear();
    count_ = 0;
}

std::int64_t PointTimes::At(std::int64_t index) const {
    const auto chunk = static_cast<std::size_t>(index >> ChunkBits);
    if (chunk >= chunks_.size() || !chunks_[chunk]) return None;
    return chunks_[chunk][index & ChunkMask];
}

std::size_t PointTimes::MemoryBytes() const {
    std::size_t bytes = chunks_.capacity() * sizeof(chunks_[0]);
    for (const auto& chunk : chunks_)
        if (chunk) bytes += std::size_t(ChunkSize) * sizeof(std::int64_t);
    return bytes;
}
