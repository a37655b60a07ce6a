#include "widgets/EnvelopeColumns.h"

#include <algorithm>
#include <cstdlib>

void EnvelopeColumns::Begin(const SeriesStore& store) {
    before_.swap(now_);
    now_.clear();
    // Values dropped or another store: nothing recorded still holds. With a NaN held, only
    // the store's own order of taking values gives its answer.
    if (store.Generation() != generation_ || store.HoldsNan()) before_.clear();
    store_ = &store;
    generation_ = store.Generation();
    cursor_ = 0;
}

EnvelopeColumns::Summary EnvelopeColumns::Of(std::int64_t from, std::int64_t to) {
    // The column of last time that started nearest: both lists run left to right.
    while (cursor_ + 1 < before_.size() &&
           std::llabs(before_[cursor_ + 1].from - from) <= std::llabs(before_[cursor_].from - from))
        ++cursor_;
    Summary summary;
    if (before_.empty() || !Reuse(before_[cursor_], from, to, summary))
        summary = {store_->At(from), store_->At(to - 1), store_->Range(from, to)};
    now_.push_back({from, to, summary});
    return summary;
}

bool EnvelopeColumns::Reuse(const Column& before, std::int64_t from, std::int64_t to,
                            Summary& summary) const {
    // Edges that moved by more than a quarter of the column: asking afresh costs no more. Below
    // that the two columns share most of their values.
    const std::int64_t moved = std::llabs(from - before.from) + std::llabs(to - before.to);
    if (moved * 4 > to - from) return false;
    SeriesStore::Extent extent = before.summary.extent;
    // Values lost must all lie strictly between the old lowest and highest, which then remain.
    auto keeps = [&](std::int64_t first, std::int64_t last) {
        if (first >= last) return true;
        const SeriesStore::Extent lost = Range(first, last);
        return lost.min > extent.min && lost.max < extent.max;
    };
    if (!keeps(before.from, from) || !keeps(to, before.to)) return false;
    auto take = [&](std::int64_t first, std::int64_t last) {
        if (first >= last) return;
        const SeriesStore::Extent gained = Range(first, last);
        extent.min = std::min(extent.min, gained.min);
        extent.max = std::max(extent.max, gained.max);
    };
    take(from, before.from);
    take(before.to, to);
    summary = {from == before.from ? before.summary.first : store_->At(from),
               to == before.to ? before.summary.last : store_->At(to - 1), extent};
    return true;
}

SeriesStore::Extent EnvelopeColumns::Range(std::int64_t first, std::int64_t last) const {
    // Edges mostly move by a single index.
    if (last - first == 1) {
        const double value = store_->At(first);
        return {value, value};
    }
    return store_->Range(first, last);
}
