#include "ReadingsModel.h"

#include "CustomADODataSet.h"

TReadingsModel::TReadingsModel(TCustomADODataSet* dataSet, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet) {}

void TReadingsModel::SetColumns(const QList<GridColumn>& columns) {
    beginResetModel();
    columns_ = columns;
    endResetModel();
    Reload();
}

void TReadingsModel::Reload() {
    beginResetModel();
    fields_.clear();
    for (const GridColumn& column : columns_)
        fields_ << (dataSet_->Active() ? dataSet_->FieldIndex(column.fieldName) : -1);
    currentRow_ = -1;
    endResetModel();
}

int TReadingsModel::FieldOf(int column) const {
    return fields_.value(column, -1);
}

void TReadingsModel::SetCurrentRow(int row) {
    const int before = currentRow_;
    currentRow_ = row;
    if (before >= 0 && before < rowCount()) emit headerDataChanged(Qt::Vertical, before, before);
    if (row >= 0 && row < rowCount()) emit headerDataChanged(Qt::Vertical, row, row);
}

int TReadingsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_->Active()) return 0;
    return dataSet_->RecordCount();
}

int TReadingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TReadingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const int field = FieldOf(index.column());
    if (field < 0) return {};
    return dataSet_->Value(index.row(), field);
}

QVariant TReadingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return columns_.value(section).title;
    // The indicator column: a marker on the current row, nothing on the others.
    return section == currentRow_ ? QStringLiteral("\u25B6") : QString();
}

Qt::ItemFlags TReadingsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
