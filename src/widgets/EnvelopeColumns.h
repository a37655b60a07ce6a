#pragma once

#include "widgets/SeriesStore.h"

#include <cstdint>
#include <vector>

// The first, lowest, highest and last value of each pixel column of a redraw, kept for the next.
//
// With a million values a column holds thousands, and asking the store for their lowest and
// highest touches a few dozen blocks spread over megabytes: across the columns of three charts
// that was the largest part of a redraw that grows with the count. While readings arrive the
// columns barely move from one redraw to the next (each edge by an index or so), so a column
// is worked out from the one it overlaps last time: the values it gained are taken in, and the
// values it lost are checked against the old lowest and highest. Only when a lost value was the
// lowest or the highest (or the columns moved a lot, as after a zoom) is the column asked of
// the store afresh. The result is always exactly what the store would answer.
class EnvelopeColumns {
public:
    struct Summary {
        double first;
        double last;
        SeriesStore::Extent extent;
    };

    // Starts a redraw of `store`: what the previous redraw recorded becomes the reference.
    void Begin(const SeriesStore& store);
    // Indices [from, to) of the store given to Begin(), a non-empty stretch. Within one redraw
    // the stretches must come left to right without overlapping.
    Summary Of(std::int64_t from, std::int64_t to);

private:
    struct Column {
        std::int64_t from;
        std::int64_t to;
        Summary summary;
    };

    bool Reuse(const Column& before, std::int64_t from, std::int64_t to, Summary& summary) const;
    SeriesStore::Extent Range(std::int64_t first, std::int64_t last) const;

    const SeriesStore* store_ = nullptr;
    std::uint64_t generation_ = 0;
    std::vector<Column> before_;
    std::vector<Column> now_;
    std::size_t cursor_ = 0;
};
