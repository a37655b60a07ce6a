#include "widgets/ChartView.h"

#include "widgets/SeriesStore.h"

#include <algorithm>
#include <cmath>

namespace ChartView {
namespace {
// A drag shorter than this in either direction is a click.
constexpr int kDragPixels = 4;
// One wheel notch zooms in to this share of the range.
constexpr double kNotchFactor = 0.8;
// Readings are scanned for the nearest value up to this many a column; beyond, evenly spaced
// readings among them stand in.
constexpr std::int64_t kScanLimit = std::int64_t(1) << 16;
} // namespace

Drag ClassifyDrag(QPoint from, QPoint to) {
    const QPoint moved = to - from;
    if (std::abs(moved.x()) < kDragPixels || std::abs(moved.y()) < kDragPixels) return Drag::None;
    if (moved.x() > 0 && moved.y() > 0) return Drag::Zoom;
    if (moved.x() < 0 && moved.y() < 0) return Drag::Restore;
    return Drag::None;
}

double WheelFactor(double steps) {
    return std::pow(kNotchFactor, steps);
}

QCPRange ZoomedAround(const QCPRange& range, double anchor, double factor) {
    return {anchor + (range.lower - anchor) * factor, anchor + (range.upper - anchor) * factor};
}

QCPRange Bounded(const QCPRange& range, double minSpan, double maxSpan) {
    QCPRange out = range;
    out.normalize();
    const double span = out.size();
    if (span >= minSpan && span <= maxSpan) return out;
    const double half = std::clamp(span, minSpan, maxSpan) / 2;
    const double centre = std::isfinite(out.center()) ? out.center() : 0.0;
    return {centre - half, centre + half};
}

QCPRange AllPoints(std::int64_t count) {
    return {0, double(std::max<std::int64_t>(1, count - 1))};
}

QCPRange Following(double width, std::int64_t count) {
    const double newest = double(std::max<std::int64_t>(0, count - 1));
    const double lower = std::max(0.0, newest - width);
    return {lower, lower + width};
}

Indices InView(const QCPRange& range, std::int64_t count) {
    const double low = std::max(0.0, std::ceil(range.lower));
    const double high = std::min(double(count), std::floor(range.upper) + 1);
    if (!(low < high)) return {0, 0};
    return {std::int64_t(low), std::int64_t(high)};
}

std::optional<QCPRange> Fitted(double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
    if (high < low) std::swap(low, high);
    const double spread = high - low;
    // Readings come in hundredths: a flat line gets at least that much room, more for larger
    // values, so that it sits in the middle of a readable scale.
    const double margin = spread > 0 ? spread / 20 : std::max(std::fabs(high) / 100, 0.05);
    return QCPRange(low - margin, high + margin);
}

std::optional<std::int64_t> ReadingUnder(const SeriesStore& values, const QCPRange& column,
                                         QPointF pointer) {
    const std::int64_t count = values.Count();
    if (count == 0 || pointer.x() < -0.5 || pointer.x() > double(count) - 0.5) return std::nullopt;
    const Indices inside =
        InView(QCPRange(column.lower, std::nextafter(column.upper, column.lower)), count);
    if (inside.first == inside.last)
        return std::clamp<std::int64_t>(std::llround(pointer.x()), 0, count - 1);

    const std::int64_t held = inside.last - inside.first;
    const std::int64_t stride = std::max<std::int64_t>(1, held / kScanLimit);
    std::int64_t best = inside.first;
    double bestDistance = INFINITY;
    for (std::int64_t i = inside.first; i < inside.last; i += stride) {
        const double distance = std::fabs(values.At(i) - pointer.y());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace ChartView
