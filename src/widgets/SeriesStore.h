#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Every value of a run chart, in the order it arrived, with the minimum and maximum of aligned
// blocks of 8, 64, 512 and so on up to 262144 values kept up to date as values are appended.
//
// A chart draws one pixel column from the first, last, lowest and highest value that falls into
// it. With the blocks, the lowest and highest of any stretch take a few dozen steps whatever its
// length, so a redraw costs the same at a thousand values as at a million. Values are held in
// chunks: appending never copies what is held, and the store takes about 10 bytes per value.
class SeriesStore {
public:
    struct Extent {
        double min;
        double max;
    };

    void Append(double value);
    void Clear();

    std::int64_t Count() const { return count_; }
    // Differs from every other store's and changes whenever held values are dropped, so that
    // what was worked out from them earlier can tell it is stale. Appending leaves it as it
    // is: earlier values never change.
    std::uint64_t Generation() const { return generation_; }
    // Whether a NaN was appended since the last Clear(). The lowest and highest of a stretch
    // holding one depend on the order they are taken in.
    bool HoldsNan() const { return holdsNan_; }
    // The value at `index` (0 <= index < Count()).
    double At(std::int64_t index) const {
        return chunks_[static_cast<std::size_t>(index >> ChunkBits)][index & ChunkMask];
    }
    // Asks the processor to start fetching the value at `index`, for a read soon after.
    void Prefetch(std::int64_t index) const {
        __builtin_prefetch(chunks_[static_cast<std::size_t>(index >> ChunkBits)].get() +
                           (index & ChunkMask));
    }
    // Lowest and highest value of indices [first, last), which must be a non-empty stretch
    // inside 0..Count().
    Extent Range(std::int64_t first, std::int64_t last) const;

    // Bytes held for the values and the blocks, reserved room included.
    std::size_t MemoryBytes() const;

private:
    static std::uint64_t NewGeneration();

    static constexpr int ChunkBits = 12;
    static constexpr std::int64_t ChunkSize = std::int64_t(1) << ChunkBits;
    static constexpr std::int64_t ChunkMask = ChunkSize - 1;
    static constexpr int LevelBits = 3; // each level's blocks are 8 times those below
    static constexpr int LevelCount = 6;

    std::vector<std::unique_ptr<double[]>> chunks_;
    std::vector<Extent> levels_[LevelCount];
    std::int64_t count_ = 0;
    std::uint64_t generation_ = NewGeneration();
    bool holdsNan_ = false;
};
