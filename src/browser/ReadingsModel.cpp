#include "ReadingsModel.h"

#include "ADOConnection.h"
#include "LogLock.h"

TReadingsModel::TReadingsModel(QObject* parent) : QAbstractTableModel(parent) {}

void TReadingsModel::SetColumns(const QList<GridColumn>& columns) {
    beginResetModel();
    columns_ = columns;
    MapFields();
    endResetModel();
}

void TReadingsModel::MapFields() {
    fields_.clear();
    kinds_.clear();
    for (const GridColumn& column : columns_) {
        kinds_ << records::ShownTexts::KindOf(column.fieldName);
        int field = -1;
        for (int i = 0; i < tableColumns_.size() && field < 0; ++i)
            if (tableColumns_[i].compare(column.fieldName, Qt::CaseInsensitive) == 0) field = i;
        fields_ << field;
    }
}

void TReadingsModel::Show(const TLogSnapshot& snapshot, TADOConnection* connection) {
    Clear();
    // The columns of "select *", from a read of no rows. The connection is the log writer's,
    // which writes on a thread of its own meanwhile.
    QStringList columns;
    {
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        columns = snapshot.ReadRows(*connection, 0, 0).Columns();
    }
    beginResetModel();
    snapshot_ = snapshot;
    connection_ = connection;
    tableColumns_ = columns;
    MapFields();
    endResetModel();
}

void TReadingsModel::Clear() {
    beginResetModel();
    snapshot_ = TLogSnapshot();
    connection_ = nullptr;
    tableColumns_.clear();
    pages_.clear();
    MapFields();
    currentRow_ = -1;
    endResetModel();
}

int TReadingsModel::FieldOf(int column) const {
    return fields_.value(column, -1);
}

const TRecordBuffer* TReadingsModel::Page(int page) const {
    if (TRecordBuffer* held = pages_.object(page)) return held;
    auto* rows = new TRecordBuffer;
    try {
        if (connection_ != nullptr) {
            std::lock_guard<std::recursive_mutex> lock(store::LogLock());
            *rows = snapshot_.ReadRows(*connection_, page * PageRows, PageRows);
        }
    } catch (const std::exception&) {
        // Kept empty: the rows show blank instead of being asked for again on every paint.
    }
    pages_.insert(page, rows);
    return rows;
}

QVariant TReadingsModel::Value(int row, int field) const {
    if (row < 0 || row >= rowCount() || field < 0) return {};
    return Page(row / PageRows)->Value(row % PageRows, field);
}

void TReadingsModel::SetCurrentRow(int row) {
    const int before = currentRow_;
    currentRow_ = row;
    if (before >= 0 && before < rowCount()) emit headerDataChanged(Qt::Vertical, before, before);
    if (row >= 0 && row < rowCount()) emit headerDataChanged(Qt::Vertical, row, row);
}

int TReadingsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || connection_ == nullptr) return 0;
    return snapshot_.RowCount();
}

int TReadingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TReadingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return shown_.Of(kinds_.value(index.column()), Value(index.row(), FieldOf(index.column())));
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
