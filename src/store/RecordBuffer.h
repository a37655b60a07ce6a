#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <vector>

struct sqlite3_stmt;

// The rows of one result set, held compactly: a fixed-size cell per value and one byte pool
// for all texts, so that a log of a million readings fits in memory for a grid or a report.
class TRecordBuffer {
public:
    void Reset(QStringList columns);
    void Clear();
    // Copies the current row of a statement that has just stepped onto a row.
    void AppendRow(sqlite3_stmt* statement);

    int RowCount() const { return rows_; }
    int ColumnCount() const { return int(columns_.size()); }
    const QStringList& Columns() const { return columns_; }
    // Case-insensitive, the first of equal names; -1 when there is none.
    int ColumnIndex(const QString& name) const;
    // Text as QString, integers as qlonglong, reals as double, blobs as QByteArray, NULL as an
    // invalid QVariant.
    QVariant Value(int row, int column) const;

private:
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob };
    struct Cell {
        qint64 value; // the integer, the bits of the real, or the pool offset
        qint32 size;  // bytes in the pool
        Kind kind;
    };

    QStringList columns_;
    std::vector<Cell> cells_;
    QByteArray pool_;
    int rows_ = 0;
};
