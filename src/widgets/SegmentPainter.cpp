#include "widgets/SegmentPainter.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <array>

namespace SegmentPainter {
namespace {

// Segment order a (top), b (top right), c (bottom right), d (bottom), e (bottom left),
// f (top left), g (middle); bit n set means segment n is lit.
constexpr std::array<unsigned char, 10> kDigitSegments = {
    0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110,
    0b1101101, 0b1111101, 0b0000111, 0b1111111, 0b1101111,
};
constexpr unsigned char kDashSegments = 0b1000000;

constexpr qreal kColonRatio = 0.5;
constexpr qreal kPointRatio = 0.25;
// Digits look squashed beyond this width to height ratio, however much room there is.
constexpr qreal kMaxAspect = 0.55;

unsigned char SegmentsOf(QChar c) {
    if (c.isDigit()) return kDigitSegments[static_cast<std::size_t>(c.digitValue())];
    if (c == u'-') return kDashSegments;
    return 0;
}

// A bar with pointed ends so that neighbouring segments meet on a diagonal, as on a real LCD.
QPolygonF HorizontalBar(qreal x0, qreal x1, qreal y, qreal t) {
    const qreal h = t / 2;
    const qreal gap = std::min<qreal>(0.5, t / 4);
    x0 += gap;
    x1 -= gap;
    return QPolygonF(
        {{x0, y}, {x0 + h, y - h}, {x1 - h, y - h}, {x1, y}, {x1 - h, y + h}, {x0 + h, y + h}});
}

QPolygonF VerticalBar(qreal x, qreal y0, qreal y1, qreal t) {
    const qreal h = t / 2;
    const qreal gap = std::min<qreal>(0.5, t / 4);
    y0 += gap;
    y1 -= gap;
    return QPolygonF(
        {{x, y0}, {x + h, y0 + h}, {x + h, y1 - h}, {x, y1}, {x - h, y1 - h}, {x - h, y0 + h}});
}

qreal Thickness(qreal digitWidth) {
    return std::max<qreal>(2.0, std::round(digitWidth * 0.18));
}

void PaintDigit(QPainter& p, const QRectF& cell, unsigned char segments) {
    const qreal t = Thickness(cell.width());
    const qreal left = cell.left() + t / 2;
    const qreal right = cell.right() - t / 2;
    const qreal top = cell.top() + t / 2;
    const qreal middle = cell.center().y();
    const qreal bottom = cell.bottom() - t / 2;
    const std::array<QPolygonF, 7> bars = {
        HorizontalBar(left, right, top, t),    VerticalBar(right, top, middle, t),
        VerticalBar(right, middle, bottom, t), HorizontalBar(left, right, bottom, t),
        VerticalBar(left, middle, bottom, t),  VerticalBar(left, top, middle, t),
        HorizontalBar(left, right, middle, t),
    };
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (segments & (1u << i)) p.drawPolygon(bars[i]);
    }
}

void PaintColon(QPainter& p, const QRectF& cell, qreal digitWidth) {
    const qreal t = Thickness(digitWidth);
    const qreal x = cell.center().x() - t / 2;
    p.drawRect(QRectF(x, cell.top() + cell.height() * 0.3 - t / 2, t, t));
    p.drawRect(QRectF(x, cell.top() + cell.height() * 0.7 - t / 2, t, t));
}

qreal TextWidth(const QString& text, qreal digitWidth, qreal spacing) {
    qreal width = 0;
    int cells = 0;
    for (QChar c : text) {
        if (c == u'.') {
            width += digitWidth * kPointRatio;
            continue;
        }
        width += c == u':' ? digitWidth * kColonRatio : digitWidth;
        ++cells;
    }
    return width + std::max(0, cells - 1) * spacing;
}

} // namespace

qreal DigitWidth(const QString& text, qreal width, qreal height, qreal spacing) {
    // TextWidth is linear in the digit width, so two samples give the exact solution.
    const qreal fixed = TextWidth(text, 0, spacing);
    const qreal perDigit = TextWidth(text, 1, spacing) - fixed;
    if (perDigit <= 0) return 0;
    return std::clamp((width - fixed) / perDigit, 0.0, height * kMaxAspect);
}

void Paint(QPainter& painter, const QRectF& area, const QString& text, const QColor& colour,
           qreal spacing, Align align) {
    const qreal dw = std::floor(DigitWidth(text, area.width(), area.height(), spacing));
    if (dw < 3) return;
    const qreal used = TextWidth(text, dw, spacing);
    qreal x = area.left();
    if (align == Align::Right) x = area.right() - used;
    if (align == Align::Centre) x = area.left() + std::round((area.width() - used) / 2);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (QChar c : text) {
        if (c == u'.') {
            // The point sits low in the gap after the previous digit, overlapping the spacing.
            const qreal t = Thickness(dw);
            const qreal pw = dw * kPointRatio;
            const qreal cx = x - spacing / 2 + pw / 2;
            painter.drawRect(QRectF(cx - t / 2, area.bottom() - t, t, t));
            x += pw;
            continue;
        }
        const qreal w = c == u':' ? dw * kColonRatio : dw;
        const QRectF cell(x, area.top(), w, area.height());
        if (c == u':') {
            PaintColon(painter, cell, dw);
        } else {
            PaintDigit(painter, cell, SegmentsOf(c));
        }
        x += w + spacing;
    }
    painter.restore();
}

} // namespace SegmentPainter
