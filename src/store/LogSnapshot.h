#pragma once

#include "store/RecordBuffer.h"

#include <QString>
#include <optional>
#include <vector>

class TADOConnection;

// The rows of a table as they stood at one moment, addressed by their position (from 0) in the
// order in which "select *" delivers them, without holding the rows themselves. Rows are only
// ever appended (with growing rowids) or all deleted, so the rowids of the moment pin the rows
// down: later rows have larger rowids and never show up. When the rowids run without gaps only
// the first one is kept; otherwise the list of rowids (8 bytes a row).
class TLogSnapshot {
public:
    TLogSnapshot() = default;

    // Takes the rows of `table` on `connection` in one read transaction. Counting the rows costs
    // a pass over the table (about 0.2 s at a million rows), so call this off the GUI thread
    // when the table may be long. Raises EDatabaseError.
    static TLogSnapshot Take(TADOConnection& connection, const QString& table);

    // The same at no cost when the table's row count is already known (`count`, exact for the
    // table as it stands on this connection) and its rowids run without gaps: two lookups at
    // the ends of the rowid tree. Nothing when they do not. Raises EDatabaseError.
    static std::optional<TLogSnapshot> TakeKnownCount(TADOConnection& connection,
                                                      const QString& table, qint64 count);

    int RowCount() const { return rows_; }
    QString Table() const { return table_; }
    qint64 RowIdAt(int row) const;

    // Reads rows [first, first + count) of the snapshot (clipped to it) into a buffer whose row
    // 0 is `first`; the columns are those of "select *". Rows deleted since the snapshot was
    // taken are left out, so the buffer can hold fewer rows. Raises EDatabaseError.
    TRecordBuffer ReadRows(TADOConnection& connection, int first, int count) const;

private:
    QString table_;
    int rows_ = 0;
    qint64 firstRowId_ = 0;
    std::vector<qint64> rowIds_; // empty when the rowids run without gaps
};
