#include "browser/ReadingsModel.h"

#include "store/ADOConnection.h"
#include "store/LogLock.h"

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
    top_ = 0;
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
    top_ = 0;
    currentRow_ = -1;
    endResetModel();
}

int TReadingsModel::ShownRows(int top, int rows) const {
    return qBound(0, qMin(rows, TotalRows() - top), rows);
}

void TReadingsModel::SetWindow(int top, int rows) {
    rows = qMax(rows, 1);
    top = qBound(0, top, qMax(0, TotalRows() - 1));
    const int before = rowCount();
    const int after = ShownRows(top, rows);
    const bool moved = top != top_;
    // The rows that stay keep their model rows, so the view keeps its sections, its column
    // widths and its current cell; only the count at the end changes.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        top_ = top;
        windowRows_ = rows;
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        top_ = top;
        windowRows_ = rows;
        endInsertRows();
    } else {
        top_ = top;
        windowRows_ = rows;
    }
    if (moved && after > 0) {
        emit dataChanged(index(0, 0), index(after - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, after - 1);
    }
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
    if (row < 0 || row >= TotalRows() || field < 0) return {};
    return Page(row / PageRows)->Value(row % PageRows, field);
}

void TReadingsModel::SetCurrentRow(int row) {
    const int before = currentRow_;
    // Told only when it moves: a change of the row numbers' header asks the view for a new
    // layout, whose end places the current row again.
    if (row == before) return;
    currentRow_ = row;
    const int shown = rowCount();
    if (before - top_ >= 0 && before - top_ < shown)
        emit headerDataChanged(Qt::Vertical, before - top_, before - top_);
    if (row - top_ >= 0 && row - top_ < shown)
        emit headerDataChanged(Qt::Vertical, row - top_, row - top_);
}

int TReadingsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || connection_ == nullptr) return 0;
    return ShownRows(top_, windowRows_);
}

int TReadingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TReadingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return shown_.Of(kinds_.value(index.column()),
                     Value(RowAt(index.row()), FieldOf(index.column())));
}

QVariant TReadingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return columns_.value(section).title;
    // The indicator column: a marker on the current row, nothing on the others.
    return RowAt(section) == currentRow_ ? QStringLiteral("\u25B6") : QString();
}

Qt::ItemFlags TReadingsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
