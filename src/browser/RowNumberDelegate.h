#pragma once

#include <QStyledItemDelegate>

class TReadingsModel;

// Paints the running row number (0 for the first row of the result) over the cells of the
// column whose field is ID, wherever that column has been moved: the stored IDs are never seen
// in the grid. Other cells keep their ordinary painting.
class TRowNumberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TRowNumberDelegate(const TReadingsModel* model, QObject* parent = nullptr);

    // What the delegate paints in the cell, or a null string where it leaves the cell alone.
    QString NumberText(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const TReadingsModel* model_;
};
