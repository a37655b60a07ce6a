/*
 * Stores a result set row by row in one flat vector of fixed-size cells, with text and blob bytes
 * appended to a single pool that cells point into by offset and length. Reset fixes the column
 * list and so the row stride; AppendRow is then called once per stepped row, and Value reads a
 * cell back by row and column.
 */
#include "store/RecordBuffer.h"

#include <bit>
#include <sqlite3.h>

void TRecordBuffer::Reset(QStringList columns) {
    Clear();
    columns_ = std::move(columns);
}

void TRecordBuffer::Clear() {
    columns_.clear();
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<Cell>().swap(cells_);
    pool_ = QByteArray();
    rows_ = 0;
}

void TRecordBuffer::AppendRow(sqlite3_stmt* statement) {
    // The column count comes from the list given to Reset, not from the statement, so the two must
    // agree.
    for (int column = 0; column < columns_.size(); ++column) {
        Cell cell{0, 0, Kind::Null};
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            cell = {sqlite3_column_int64(statement, column), 0, Kind::Integer};
            break;
        case SQLITE_FLOAT:
            // The double's bits ride in the integer slot and are turned back by bit_cast in Value.
            cell = {std::bit_cast<qint64>(sqlite3_column_double(statement, column)), 0, Kind::Real};
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = sqlite3_column_type(statement, column) == SQLITE_TEXT;
            const void* data =
                text ? static_cast<const void*>(sqlite3_column_text(statement, column))
                     : sqlite3_column_blob(statement, column);
            const int size = sqlite3_column_bytes(statement, column);
            // The offset is taken before appending; a zero-length value keeps that offset and adds
            // nothing to the pool.
            cell = {qint64(pool_.size()), size, text ? Kind::Text : Kind::Blob};
            if (size > 0) pool_.append(static_cast<const char*>(data), size);
            break;
        }
        default:
            break;
        }
        cells_.push_back(cell);
    }
    ++rows_;
}

int TRecordBuffer::ColumnIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant TRecordBuffer::Value(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_.size()) return {};
    // E.g. with 3 columns, row 2, column 1 is cell 2*3+1 = 7.
    const Cell& cell = cells_[size_t(row) * size_t(columns_.size()) + size_t(column)];
    switch (cell.kind) {
    case Kind::Integer:
        return QVariant(qlonglong(cell.value));
    case Kind::Real:
        return QVariant(std::bit_cast<double>(cell.value));
    case Kind::Text:
        // Text is decoded from UTF-8 on every call; the pool holds only bytes.
        return QVariant(QString::fromUtf8(pool_.constData() + cell.value, cell.size));
    case Kind::Blob:
        return QVariant(QByteArray(pool_.constData() + cell.value, cell.size));
    case Kind::Null:
        break;
    }
    return {};
}
