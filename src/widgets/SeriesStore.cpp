/*
 * Appends values into chunks of 4096 and, at six levels, keeps the min and max of the current
 * aligned block of 8, 64, 512 and so on values. Range covers [first, last) with the largest
 * aligned blocks that fit, and takes single values at the ragged ends. Clear drops everything and
 * takes a fresh generation.
 */
#include "widgets/SeriesStore.h"

#include <algorithm>
#include <atomic>
#include <cmath>

void SeriesStore::Append(double value) {
    // A chunk is added exactly when count_ reaches a multiple of 4096, so back() is always the
    // chunk count_ falls into.
    if ((count_ & ChunkMask) == 0) chunks_.push_back(std::make_unique<double[]>(ChunkSize));
    chunks_.back()[count_ & ChunkMask] = value;
    if (std::isnan(value)) holdsNan_ = true;
    for (int level = 0; level < LevelCount; ++level) {
        const int shift = LevelBits * (level + 1);
        std::vector<Extent>& blocks = levels_[level];
        // At level 0 the mask is 7: value 16 opens a new block, and values 17 to 23 widen it.
        if ((count_ & ((std::int64_t(1) << shift) - 1)) == 0) {
            blocks.push_back({value, value});
        } else {
            Extent& block = blocks.back();
            block.min = std::min(block.min, value);
            block.max = std::max(block.max, value);
        }
    }
    ++count_;
}

void SeriesStore::Clear() {
    chunks_.clear();
    for (auto& blocks : levels_)
        blocks.clear();
    count_ = 0;
    holdsNan_ = false;
    generation_ = NewGeneration();
}

std::uint64_t SeriesStore::NewGeneration() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

SeriesStore::Extent SeriesStore::Range(std::int64_t first, std::int64_t last) const {
    // Seeding with the first value keeps the extent real; taking that value again changes nothing.
    Extent extent{At(first), At(first)};
    auto take = [&extent](double low, double high) {
        extent.min = std::min(extent.min, low);
        extent.max = std::max(extent.max, high);
    };
    // Whole blocks wherever they fit: climbing while the position is aligned to the next size
    // up, stepping down near the end. Each step is a few operations.
    auto size = [](int level) { return std::int64_t(1) << (LevelBits * level); };
    std::int64_t i = first;
    int level = 0;
    while (i < last) {
        // For first 0 and last 70: at i 0 the level climbs to 2 and one block of 64 is taken. At i
        // 64 the level steps back to 0 and takes 64 to 69 singly, seven steps in all.
        while (level < LevelCount && (i & (size(level + 1) - 1)) == 0 &&
               i + size(level + 1) <= last)
            ++level;
        while (level > 0 && i + size(level) > last)
            --level;
        if (level == 0) {
            const double value = At(i);
            take(value, value);
        } else {
            // levels_[level - 1] holds blocks of 8^level values, so shifting i by 3 * level gives
            // the block's number.
            const Extent& block =
                levels_[level - 1][static_cast<std::size_t>(i >> (LevelBits * level))];
            take(block.min, block.max);
        }
        i += size(level);
    }
    return extent;
}

std::size_t SeriesStore::MemoryBytes() const {
    // Counts every chunk as full and counts vector capacity, not size.
    std::size_t bytes = chunks_.capacity() * sizeof(chunks_[0]) +
                        chunks_.size() * std::size_t(ChunkSize) * sizeof(double);
    for (const auto& blocks : levels_)
        bytes += blocks.capacity() * sizeof(Extent);
    return bytes;
}
