#include "widgets/EnvelopeGraph.h"

#include <algorithm>
#include <cmath>

namespace {
// Pixels far outside the plot are pulled in to here: the painter copes badly with huge
// coordinates, and at this distance the visible part of a line does not move.
constexpr double kFarPixels = 1e5;
// A column with at most this many values draws them all.
constexpr std::int64_t kPlainColumn = 4;

double Tame(double pixel) {
    if (std::isnan(pixel)) return 0;
    return std::clamp(pixel, -kFarPixels, kFarPixels);
}
} // namespace

EnvelopeGraph::EnvelopeGraph(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis) {}

QVector<QPointF> EnvelopeGraph::LinePixels() const {
    QVector<QPointF> line;
    const QCPAxis* keys = keyAxis();
    const QCPAxis* values = valueAxis();
    const std::int64_t count = values_.Count();
    if (keys == nullptr || values == nullptr || count == 0) return line;

    // The indices in view, with one more on each side so that the line runs out of the plot.
    const QCPRange range = keys->range();
    const std::int64_t first =
        std::clamp<std::int64_t>(std::int64_t(std::floor(range.lower)) - 1, 0, count - 1);
    const std::int64_t last =
        std::clamp<std::int64_t>(std::int64_t(std::ceil(range.upper)) + 1, 0, count - 1);
    if (range.upper < 0 || range.lower > double(count - 1)) return line;

    auto x = [keys](double index) { return Tame(keys->coordToPixel(index)); };
    auto y = [values](double value) { return Tame(values->coordToPixel(value)); };
    auto plain = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i < to; ++i)
            line.append({x(double(i)), y(values_.At(i))});
    };

    const double pixelsPerIndex = std::fabs(keys->coordToPixel(1) - keys->coordToPixel(0));
    if (!(pixelsPerIndex > 0) || pixelsPerIndex * kPlainColumn >= 1.0 || keys->rangeReversed()) {
        line.reserve(int(last - first + 1));
        plain(first, last + 1);
        return line;
    }

    // Pixel column by pixel column, left to right. First where each column starts and ends;
    // then the values at the columns' edges are asked for all at once, since at a million
    // points each edge is a miss of the processor's caches and waiting for them one by one
    // took longer than all else a column costs; then the line itself.
    spans_.clear();
    std::int64_t from = first;
    while (from <= last) {
        const double fromPixel = keys->coordToPixel(double(from));
        const double column = std::floor(fromPixel);
        // The first index past this column.
        const double edge = keys->pixelToCoord(column + 1.0);
        std::int64_t to =
            std::clamp<std::int64_t>(std::int64_t(std::ceil(edge)), from + 1, last + 1);
        // Rounding may put an index on the far side of the edge; the column ends before it.
        double lastPixel = fromPixel;
        while (to > from + 1) {
            lastPixel = keys->coordToPixel(double(to - 1));
            if (std::floor(lastPixel) <= column) break;
            --to;
        }
        spans_.push_back({from, to, column, fromPixel, lastPixel});
        from = to;
    }
    for (const Span& span : spans_) {
        values_.Prefetch(span.from);
        values_.Prefetch(span.to - 1);
    }

    // At most four points a column, and never more than one an index.
    line.reserve(int(std::min(4 * spans_.size(), std::size_t(last - first + 1))));
    columns_.Begin(values_);
    for (const Span& span : spans_) {
        if (span.to - span.from <= kPlainColumn) {
            plain(span.from, span.to);
            continue;
        }
        const EnvelopeColumns::Summary summary = columns_.Of(span.from, span.to);
        const SeriesStore::Extent& extent = summary.extent;
        const double middle = span.column + 0.5;
        // Down then up or up then down, whichever draws the shorter line: the pixels covered
        // are the same, the painter's work is not.
        const bool downFirst =
            std::fabs(summary.first - extent.min) + std::fabs(extent.max - summary.last) <=
            std::fabs(summary.first - extent.max) + std::fabs(extent.min - summary.last);
        line.append({Tame(span.fromPixel), y(summary.first)});
        line.append({middle, y(downFirst ? extent.min : extent.max)});
        line.append({middle, y(downFirst ? extent.max : extent.min)});
        line.append({Tame(span.lastPixel), y(summary.last)});
    }
    return line;
}

void EnvelopeGraph::draw(QCPPainter* painter) {
    const QVector<QPointF> line = LinePixels();
    if (line.isEmpty()) return;
    applyDefaultAntialiasingHint(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    if (line.size() == 1) {
        painter->drawPoint(line.front());
        return;
    }
    painter->drawPolyline(line.constData(), int(line.size()));
}

void EnvelopeGraph::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    applyDefaultAntialiasingHint(painter);
    painter->setPen(pen());
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

double EnvelopeGraph::selectTest(const QPointF&, bool, QVariant*) const {
    return -1;
}

QCPRange EnvelopeGraph::getKeyRange(bool& foundRange, QCP::SignDomain) const {
    foundRange = values_.Count() > 0;
    return foundRange ? QCPRange(0, double(values_.Count() - 1)) : QCPRange();
}

QCPRange EnvelopeGraph::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
    foundRange = values_.Count() > 0;
    if (!foundRange) return {};
    const SeriesStore::Extent extent = values_.Range(0, values_.Count());
    return {extent.min, extent.max};
}
