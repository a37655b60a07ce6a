#include "browser/ReadingsGrid.h"

#include "browser/ReadingsModel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QWheelEvent>

TReadingsGrid::TReadingsGrid(TReadingsModel* model, QWidget* parent)
    : QTableView(parent), rows_(model), rowBar_(new QScrollBar(Qt::Vertical, this)) {
    // The view's own vertical scroll bar would scroll the few rows of the window; the grid's
    // scroll bar moves the window over the log instead.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    rowBar_->setObjectName(QStringLiteral("RowBar"));
    rowBar_->setSingleStep(1);
    connect(rowBar_, &QScrollBar::valueChanged, this, [this](int top) {
        if (top != rows_->Top()) PlaceWindow(top);
    });
    QTableView::setModel(model);
    // Whatever resets the model (a new snapshot, a clear) starts from the log's first row.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        current_ = -1;
        Follow();
    });
}

int TReadingsGrid::RowHeight() const {
    return qMax(1, verticalHeader()->defaultSectionSize());
}

int TReadingsGrid::TotalRows() const {
    return rows_->TotalRows();
}

int TReadingsGrid::TopRow() const {
    return rows_->Top();
}

int TReadingsGrid::FullRows() const {
    return qMax(1, viewport()->height() / RowHeight());
}

int TReadingsGrid::CurrentColumn() const {
    return currentIndex().isValid() ? currentIndex().column() : column_;
}

void TReadingsGrid::PlaceWindow(int top) {
    const int total = rows_->TotalRows();
    top = qBound(0, top, qMax(0, total - FullRows()));
    // One row more than fit whole: the last one shows in part, as in any grid.
    const int window = FullRows() + (viewport()->height() % RowHeight() != 0 ? 1 : 0);
    if (top != rows_->Top() || window != rows_->WindowRows()) rows_->SetWindow(top, window);
    if (rowBar_->value() != top) {
        const QSignalBlocker quiet(rowBar_);
        rowBar_->setValue(top);
    }
    SyncCurrent();
}

void TReadingsGrid::Follow() {
    const int total = rows_->TotalRows();
    const QSignalBlocker quiet(rowBar_);
    rowBar_->setRange(0, qMax(0, total - FullRows()));
    rowBar_->setPageStep(FullRows());
    PlaceWindow(rows_->Top());
}

void TReadingsGrid::SyncCurrent() {
    // The current cell is the log's row: shown where the window holds it, else none in the view.
    syncing_ = true;
    const int row = current_ - rows_->Top();
    const int column = CurrentColumn();
    if (current_ >= 0 && row >= 0 && row < rows_->rowCount() && column >= 0)
        selectionModel()->setCurrentIndex(rows_->index(row, column),
                                          QItemSelectionModel::ClearAndSelect);
    else if (currentIndex().isValid())
        selectionModel()->clear();
    syncing_ = false;
    rows_->SetCurrentRow(current_);
}

void TReadingsGrid::ScrollToRow(int row) {
    PlaceWindow(row);
}

void TReadingsGrid::EnsureShown(int row) {
    const int top = rows_->Top();
    if (row < top)
        PlaceWindow(row);
    else if (row >= top + FullRows())
        PlaceWindow(row - FullRows() + 1);
}

void TReadingsGrid::GoTo(int row, int column) {
    if (row < 0 || row >= rows_->TotalRows()) return;
    EnsureShown(row);
    setCurrentIndex(rows_->index(row - rows_->Top(), column));
}

void TReadingsGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (!syncing_) {
        if (current.isValid()) {
            current_ = rows_->RowAt(current.row());
            column_ = current.column();
        }
        rows_->SetCurrentRow(current.isValid() ? current_ : -1);
    }
    QTableView::currentChanged(current, previous);
}

void TReadingsGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const int row = rows_->RowAt(index.row());
    const int column = index.column();
    EnsureShown(row);
    // Across, as the view scrolls; down, the window has just been placed.
    QTableView::scrollTo(rows_->index(row - rows_->Top(), column), hint);
}

QModelIndex TReadingsGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int total = rows_->TotalRows();
    // The columns in the order shown, hidden ones left out.
    QList<int> shown;
    const QHeaderView* titles = horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual)
        if (!titles->isSectionHidden(titles->logicalIndex(visual)))
            shown << titles->logicalIndex(visual);
    if (total == 0 || shown.isEmpty()) return {};
    int at = qMax(0, int(shown.indexOf(CurrentColumn())));
    const bool none = current_ < 0;
    int row = none ? rows_->Top() : current_;
    const bool control = modifiers & Qt::ControlModifier;
    switch (action) {
    case MoveUp:
        row -= none ? 0 : 1;
        break;
    case MoveDown:
        row += none ? 0 : 1;
        break;
    case MovePageUp:
        row -= FullRows();
        break;
    case MovePageDown:
        row += FullRows();
        break;
    case MoveLeft:
        at -= 1;
        break;
    case MoveRight:
        at += 1;
        break;
    case MoveHome:
        at = 0;
        if (control) row = 0;
        break;
    case MoveEnd:
        at = int(shown.size()) - 1;
        if (control) row = total - 1;
        break;
    case MoveNext:
        // Tab: along the row, then on to the next row of the log (round to the first).
        if (!none && ++at >= shown.size()) {
            at = 0;
            row = row + 1 < total ? row + 1 : 0;
        }
        break;
    case MovePrevious:
        if (!none && --at < 0) {
            at = int(shown.size()) - 1;
            row = row > 0 ? row - 1 : total - 1;
        }
        break;
    }
    row = qBound(0, row, total - 1);
    at = qBound(0, at, int(shown.size()) - 1);
    EnsureShown(row);
    // Along the row, the view scrolls across as usual once the cell is current.
    return rows_->index(row - rows_->Top(), shown[at]);
}

void TReadingsGrid::updateGeometries() {
    QTableView::updateGeometries();
    // Room at the right for the grid's scroll bar, beside the cells and the title row.
    const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, rowBar_);
    QMargins margins = viewportMargins();
    if (margins.right() != width) {
        margins.setRight(width);
        setViewportMargins(margins);
    }
    const QRect inside = contentsRect();
    const int below = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    rowBar_->setGeometry(inside.right() - width + 1, inside.top(), width, inside.height() - below);
    // Nothing scrolls the view down: the window is placed instead.
    verticalScrollBar()->setRange(0, 0);
    Follow();
}

void TReadingsGrid::scrollContentsBy(int dx, int) {
    QTableView::scrollContentsBy(dx, 0);
}

void TReadingsGrid::wheelEvent(QWheelEvent* event) {
    if (event->angleDelta().y() != 0 && event->angleDelta().x() == 0)
        QCoreApplication::sendEvent(rowBar_, event);
    else
        QTableView::wheelEvent(event);
}
