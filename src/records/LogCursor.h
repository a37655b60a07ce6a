#pragma once

#include "records/GridExport.h"

#include <QStringList>

class TADOConnection;
class TLogSnapshot;
struct sqlite3;
struct sqlite3_stmt;

namespace records {

// The rows of a snapshot front to back through one statement inside one read transaction, so
// that a long export reads the log as it stood at one moment and hands the stored bytes on
// without converting them. The connection is this cursor's alone while it lives; the
// transaction ends with it.
class LogCursor : public records::RowCursor {
public:
    // The rows of the snapshot. Raises EDatabaseError when the log cannot be read.
    LogCursor(const TLogSnapshot& snapshot, TADOConnection& connection);
    // Its rows [first, first + count) alone.
    LogCursor(const TLogSnapshot& snapshot, TADOConnection& connection, int first, int count);
    // Every row of the table as it stands now; their number is told only by the end.
    LogCursor(TADOConnection& connection, const QString& table);
    ~LogCursor() override;
    LogCursor(const LogCursor&) = delete;
    LogCursor& operator=(const LogCursor&) = delete;

    // The table's columns, as "select *" gives them.
    QStringList Columns() const { return columns_; }

    // -1 until the end when the cursor walks a whole table.
    int Count() override { return count_; }
    bool Next() override;
    records::StoredCell Cell(int field) override;

private:
    // Begins the read transaction and prepares sql; raises when either fails.
    void Prepare(TADOConnection& connection, const QString& sql);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    QStringList columns_;
    int count_ = 0;
    int row_ = 0;
    int fields_ = 0;
};

} // namespace records
