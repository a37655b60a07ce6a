/*
 * Paints a footer strip of shaded empty cells lined up under the grid's visible columns, plus a
 * fixed cell under the row indicator column. Positions are not stored: each paint works them out
 * from the grid header's current geometry, offset by where the grid's viewport sits relative to
 * this widget. The constructor hooks header resizes, moves and geometry changes and both scroll
 * paths to a plain repaint, so the strip keeps pace with the columns.
 */
#include "browser/GridFooter.h"

#include "browser/FixedCellColours.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <qdrawutil.h>

TGridFooter::TGridFooter(QTableView* grid, QWidget* parent) : QWidget(parent), grid_(grid) {
    setObjectName(QStringLiteral("GridFooter"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Every hooked change only schedules a repaint, because the cell rectangles are recomputed
    // from the header at paint time.
    auto repaint = [this] { update(); };
    QHeaderView* titles = grid_->horizontalHeader();
    connect(titles, &QHeaderView::sectionResized, this, repaint);
    connect(titles, &QHeaderView::sectionMoved, this, repaint);
    connect(titles, &QHeaderView::geometriesChanged, this, repaint);
    connect(grid_->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    connect(grid_->verticalHeader(), &QHeaderView::geometriesChanged, this, repaint);
}

QSize TGridFooter::sizeHint() const {
    // One line of this widget's font plus 4 pixels high; the width follows the grid's own hint.
    return {grid_->sizeHint().width(), fontMetrics().height() + 4};
}

int TGridFooter::ColumnsLeft() const {
    // Where the grid's first column starts, seen from here.
    return grid_->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
}

QRect TGridFooter::CellRect(int column) const {
    const QHeaderView* titles = grid_->horizontalHeader();
    // Out-of-range or hidden columns give an empty rectangle, which paintEvent skips.
    if (column < 0 || column >= titles->count() || titles->isSectionHidden(column)) return {};
    // sectionViewportPosition already accounts for horizontal scrolling, so a column scrolled
    // partly out of sight starts left of ColumnsLeft().
    const int left = ColumnsLeft() + titles->sectionViewportPosition(column);
    return {left, 0, titles->sectionSize(column), height()};
}

QRect TGridFooter::IndicatorRect() const {
    const int width = grid_->verticalHeader()->width();
    return {ColumnsLeft() - width, 0, width, height()};
}

void TGridFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Button));
    // The clip covers only the span under the grid's viewport, so scrolled cells never spill over
    // the indicator or past the footer.
    const QRect cells(ColumnsLeft(), 0, qMin(grid_->viewport()->width(), width() - ColumnsLeft()),
                      height());
    painter.setClipRect(cells);
    const QHeaderView* titles = grid_->horizontalHeader();
    for (int column = 0; column < titles->count(); ++column) {
        const QRect cell = CellRect(column);
        if (cell.isEmpty()) continue;
        painter.fillRect(cell, palette().brush(QPalette::Base));
        qDrawShadePanel(&painter, cell, palette(), false, 1);
    }
    // The indicator's place at the left is a fixed cell, as every other cell of that column.
    painter.setClipping(false);
    const QRect indicator = IndicatorRect();
    if (indicator.width() > 0) PaintFixedCell(painter, indicator, palette());
}
