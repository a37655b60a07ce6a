#pragma once

#include "widgets/EnvelopeColumns.h"
#include "widgets/SeriesStore.h"

#include <cstdint>
#include <qcustomplot.h>
#include <vector>

// A line through every value of a SeriesStore against its index, drawn the way a plain line
// graph draws it but at a cost set by the plot's width rather than by the number of values.
//
// Where a pixel column holds a few values they are drawn as they are. Where it holds more, the
// line is drawn through the column's first value, its lowest, its highest and its last: at one
// pixel wide that covers the same pixels as the line through all of them, and the blocks of the
// store give the lowest and highest at once. Nothing is worked out ahead of a redraw, so the
// drawing always fits the axes of the moment; each redraw keeps its columns' lowest and highest
// so that the next, with columns that barely moved, reuses them (see EnvelopeColumns).
class EnvelopeGraph : public QCPAbstractPlottable {
public:
    EnvelopeGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

    SeriesStore& Values() { return values_; }
    const SeriesStore& Values() const { return values_; }

    // The polyline a redraw paints, in pixels, for the axes as they stand.
    QVector<QPointF> LinePixels() const;

    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    // One pixel column of a redraw: indices [from, to), the column's left pixel edge, and
    // where its first and last index fall.
    struct Span {
        std::int64_t from;
        std::int64_t to;
        double column;
        double fromPixel;
        double lastPixel;
    };

    SeriesStore values_;
    // Filled by every LinePixels(), which is const to its callers: a cache, not state.
    mutable EnvelopeColumns columns_;
    mutable std::vector<Span> spans_;
};
