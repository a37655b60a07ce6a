#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The moment of each point of a run chart, by index, in milliseconds since the epoch.
//
// Held in chunks like the values (see SeriesStore), so that appending never copies what is
// held and a run of weeks costs no pause. A chart fed without times allocates nothing here.
class PointTimes {
public:
    // The moment of a point that was added without one.
    static constexpr std::int64_t None = std::numeric_limits<std::int64_t>::min();

    void Append(std::int64_t msSinceEpoch);
    void Clear();
    std::int64_t Count() const { return count_; }
    // The moment of point `index` (0 <= index < Count()), or None.
    std::int64_t At(std::int64_t index) const;
    std::size_t MemoryBytes() const;

private:
    static constexpr int ChunkBits = 12;
    static constexpr std::int64_t ChunkSize = std::int64_t(1) << ChunkBits;
    static constexpr std::int64_t ChunkMask = ChunkSize - 1;

    // A chunk stays empty (null) until a moment other than None falls into it.
    std::vector<std::unique_ptr<std::int64_t[]>> chunks_;
    std::int64_t count_ = 0;
};
