#include "RowNumberDelegate.h"

#include "ReadingsModel.h"

#include <QApplication>
#include <QPainter>

TRowNumberDelegate::TRowNumberDelegate(const TReadingsModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QString TRowNumberDelegate::NumberText(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    if (model_->Columns().value(index.column()).fieldName.toUpper() != QLatin1String("ID"))
        return {};
    return QString::number(qMax(index.row(), 0));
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
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
}
