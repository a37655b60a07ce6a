/*
 * Draws the records toolbar's pictures on 20 x 20 transparent canvases with QPainter. Page draws a
 * white sheet with a folded corner and ruled lines. Report overlaps two pages offset by 5 pixels,
 * and Excel puts one page beside a disk and an arrow.
 */
#include "widgets/RecordsGlyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace Glyphs {
namespace {
constexpr int Size = 20;
const QColor Outline(40, 40, 48);

QPixmap Canvas() {
    QPixmap pixmap(Size, Size);
    pixmap.setDevicePixelRatio(1.0);
    // The canvas starts transparent, so uncovered areas don't show through as garbage.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Page(QPainter& p, const QRectF& r) {
    p.setPen(QPen(Outline, 1));
    p.setBrush(Qt::white);
    QPainterPath page;
    page.moveTo(r.topLeft());
    // The fold cuts 3 pixels off the top right corner with one diagonal.
    page.lineTo(r.right() - 3, r.top());
    page.lineTo(r.right(), r.top() + 3);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();
    p.drawPath(page);
    p.setPen(QPen(QColor(120, 130, 160), 1));
    // Rules run every 2.5 pixels from 4 below the top. For Report's first page (top 1.5, bottom
    // 14.5) they fall at 5.5, 8, 10.5 and 13.
    for (qreal y = r.top() + 4; y < r.bottom() - 1; y += 2.5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}
} // namespace

QPixmap Report() {
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    Page(p, QRectF(2.5, 1.5, 10, 13));
    Page(p, QRectF(7.5, 5.5, 10, 13));
    return pixmap;
}

QPixmap Excel() {
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Page(p, QRectF(1.5, 1.5, 9, 11));
    // Disk.
    p.setPen(QPen(Outline, 1));
    p.setBrush(QColor(40, 90, 170));
    p.drawRect(QRectF(9.5, 10.5, 9, 8));
    p.setBrush(QColor(220, 225, 235));
    p.drawRect(QRectF(11.5, 10.5, 5, 3));
    // Arrow from the page into the disk.
    p.setPen(QPen(QColor(0, 140, 40), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 6), QPointF(13, 12));
    p.setBrush(QColor(0, 140, 40));
    p.setPen(Qt::NoPen);
    // The arrowhead is filled without an outline; its tip at (14.5, 13.5) lies just past the
    // line's end at (13, 12).
    p.drawPolygon(QPolygonF({{14.5, 13.5}, {9.5, 12.5}, {13.5, 8.5}}));
    return pixmap;
}

QPixmap Back() {
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Outline, 1));
    p.setBrush(QColor(30, 150, 60));
    // One polygon outlines the whole arrow: tip at x 2, head back to x 10, shaft 6 pixels high
    // from x 10 to 18.
    p.drawPolygon(QPolygonF({{2, 10}, {10, 3}, {10, 7}, {18, 7}, {18, 13}, {10, 13}, {10, 17}}));
    return pixmap;
}

} // namespace Glyphs
