#include "browser/RowNumberDelegate.h"

#include "browser/ReadingsModel.h"

#include <QApplication>
#include <QPainter>

namespace {
// What the style keeps beside the text of a cell: its margins on both sides and the grid line.
constexpr int kTextRoomLoss = 8;
} // namespace

TRowNumberDelegate::TRowNumberDelegate(const TReadingsModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QString TRowNumberDelegate::NumberText(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    if (model_->Columns().value(index.column()).fieldName.toUpper() != QLatin1String("ID"))
        return {};
    return QString::number(qMax(model_->RowAt(index.row()), 0));
}

void TRowNumberDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const QString number = NumberText(index);
    if (number.isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell in its own colours (selected or not), holding the number instead of the stored ID.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = number;
    cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Long runs reach seven digits: the number is set smaller rather than cut to "99...".
    cell.textElideMode = Qt::ElideNone;
    const int room = option.rect.width() - kTextRoomLoss;
    const int needed = cell.fontMetrics.horizontalAdvance(number);
    if (needed > room && room > 0) {
        QFont smaller = cell.font;
        const qreal size = smaller.pointSizeF() > 0 ? smaller.pointSizeF() : smaller.pixelSize();
        const qreal scaled = qMax<qreal>(1, size * room / needed);
        if (smaller.pointSizeF() > 0)
            smaller.setPointSizeF(scaled);
        else
            smaller.setPixelSize(qMax(1, int(scaled)));
        cell.font = smaller;
        cell.fontMetrics = QFontMetrics(smaller);
    }
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
}
