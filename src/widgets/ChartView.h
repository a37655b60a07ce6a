#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>
#include <qcustomplot.h>

class SeriesStore;

// The arithmetic of a run chart's view: how its axes move when the operator zooms, pans, fits
// or follows the newest points, and which reading lies under the pointer. Plain functions of
// ranges and values; TLineChart turns mouse and menu input into them.
namespace ChartView {

// What a drag with the left button asks for.
enum class Drag { None, Zoom, Restore };
// Down and to the right zooms into the rectangle dragged; up and to the left returns to the
// designed scale. Any other direction, or a drag of less than a few pixels either way (a
// click, a hand that slipped), asks for nothing.
Drag ClassifyDrag(QPoint from, QPoint to);

// How much one turn of the wheel zooms: `steps` notches away from the operator (negative
// towards) give a factor below 1 (in) or above 1 (out).
double WheelFactor(double steps);
// `range` scaled by `factor` around `anchor`, which stays where it was.
QCPRange ZoomedAround(const QCPRange& range, double anchor, double factor);
// `range` with its width kept within [minSpan, maxSpan] around its centre, so that no zoom
// collapses an axis or blows it past what the axis can label.
QCPRange Bounded(const QCPRange& range, double minSpan, double maxSpan);

// The bottom axis at the designed scale: every point of `count`, and some width when there are
// fewer than two.
QCPRange AllPoints(std::int64_t count);
// The bottom axis following the newest of `count` points: `width` wide, starting at the first
// point until the points fill it, then with the newest point at its right end.
QCPRange Following(double width, std::int64_t count);

// Indices [first, last) of the points inside `range` among `count`; first == last when none.
struct Indices {
    std::int64_t first;
    std::int64_t last;
};
Indices InView(const QCPRange& range, std::int64_t count);

// A value axis around values from `low` to `high`, with a margin of a twentieth of their
// spread on each side; a flat stretch gets a little room around it. Nothing when the values
// are not finite numbers.
std::optional<QCPRange> Fitted(double low, double high);

// The reading under a pointer over one pixel column of the bottom axis: `column` is the
// stretch of index coordinates the column covers, `pointer` where the pointer is in index and
// value coordinates. Where the column holds readings, the one whose value lies nearest the
// pointer's (the first of equals); where it holds none, as when zoomed in, the nearest by
// index. Nothing when the pointer is beyond the first or last reading.
std::optional<std::int64_t> ReadingUnder(const SeriesStore& values, const QCPRange& column,
                                         QPointF pointer);

} // namespace ChartView
