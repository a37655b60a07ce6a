#pragma once

#include <QTableView>

class QScrollBar;
class TReadingsModel;

// The records grid: a table view over a window of the log (TReadingsModel) with a scroll bar of
// its own over every row of the log. Scrolling, the keys (arrows, Page Up/Down, Ctrl+Home,
// Ctrl+End, Tab) and a find move the window and the current cell through the whole log, while
// the view itself only ever holds the rows it shows: opening, jumping to the end, dragging the
// scroll bar anywhere and resizing cost the same on ten million rows as on ten.
class TReadingsGrid : public QTableView {
    Q_OBJECT
public:
    explicit TReadingsGrid(TReadingsModel* model, QWidget* parent = nullptr);

    // Every row of the log, shown or not.
    int TotalRows() const;
    // The scroll bar over every row of the log.
    QScrollBar* RowBar() const { return rowBar_; }
    // The log's row at the window's top, and the rows shown whole.
    int TopRow() const;
    int FullRows() const;
    // The current cell as the log's row (-1 for none) and the model's column; it stays the
    // current cell while the window scrolls away from it.
    int CurrentRow() const { return current_; }
    int CurrentColumn() const;
    // Makes the log's `row` current in `column` (a model column), scrolled into the window.
    void GoTo(int row, int column);
    // Moves the window so that the log's `row` is at its top (as far as the log allows).
    void ScrollToRow(int row);

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void EnsureShown(int row);
    void Follow();
    void PlaceWindow(int top);
    void SyncCurrent();
    int RowHeight() const;

    TReadingsModel* rows_;
    QScrollBar* rowBar_;
    int current_ = -1;
    int column_ = -1;
    bool syncing_ = false;
};
