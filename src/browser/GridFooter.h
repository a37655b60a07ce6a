#pragma once

#include <QWidget>

class QTableView;

// The records grid's footer row: one row of empty cells under the grid's columns, in the window
// colour with a 3-D edge, following the columns as they are resized, moved or scrolled, and a
// fixed cell under the indicator column. No column has a footer value, so the cells stay empty.
class TGridFooter : public QWidget {
    Q_OBJECT
public:
    explicit TGridFooter(QTableView* grid, QWidget* parent = nullptr);

    // The cell under a grid column (logical index), in the footer's own pixels; empty when the
    // column is hidden.
    QRect CellRect(int column) const;

    // The footer's cell under the indicator column, in the footer's own pixels.
    QRect IndicatorRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int ColumnsLeft() const;
    QTableView* grid_;
};
