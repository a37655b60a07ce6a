/*
 * Pins a table's rows to fixed positions. Take reads the count and the rowid ends inside one read
 * transaction. It keeps only the first rowid when the rowids run without gaps, and the sorted list
 * of rowids otherwise. TakeKnownCount reaches the same result from a given count with two lookups
 * at the ends of the rowid tree. ReadRows maps a range of positions to a range of rowids and
 * selects that range.
 */
#include "store/LogSnapshot.h"

#include "store/ADOConnection.h"
#include "store/DatabaseError.h"
#include "store/Statement.h"

#include <climits>
#include <sqlite3.h>

namespace {

// Makes an SQL identifier by doubling inner quotes: a"b becomes "a""b".
QString Quoted(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Ends the read transaction however the reading ends.
class ReadTransaction {
public:
    // The begin goes through TStatement so that a failure raises EDatabaseError. The destructor's
    // commit discards its result, since it only ends a read.
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        TStatement(db_, QStringLiteral("begin")).Step();
    }
    ~ReadTransaction() { sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

} // namespace

TLogSnapshot TLogSnapshot::Take(TADOConnection& connection, const QString& table) {
    connection.SetConnected(true);
    sqlite3* db = connection.Handle();
    TLogSnapshot snapshot;
    snapshot.table_ = table;
    const QString name = Quoted(table);
    const ReadTransaction transaction(db);
    TStatement bounds(db,
                      QStringLiteral("select count(*), min(rowid), max(rowid) from %1").arg(name));
    bounds.Step();
    // On an empty table min() and max() are NULL, which sqlite3_column_int64 reads as 0.
    const qint64 count = sqlite3_column_int64(bounds.Handle(), 0);
    const qint64 first = sqlite3_column_int64(bounds.Handle(), 1);
    const qint64 last = sqlite3_column_int64(bounds.Handle(), 2);
    if (count > INT_MAX)
        throw EDatabaseError(QStringLiteral("The table holds more rows than can be shown"));
    snapshot.rows_ = int(count);
    snapshot.firstRowId_ = first;
    // For example, count 3 with first 5 and last 7 gives 7 - 5 + 1 = 3, so no list is kept. Rowids
    // 1, 2 and 5 give 5 - 1 + 1 = 5, not 3, so the list is read.
    if (count > 0 && last - first + 1 != count) {
        snapshot.rowIds_.reserve(size_t(count));
        TStatement ids(db, QStringLiteral("select rowid from %1 order by rowid").arg(name));
        // Never keeps more ids than the count; rows_ then follows the list actually read.
        while (ids.Step() && snapshot.rowIds_.size() < size_t(count))
            snapshot.rowIds_.push_back(sqlite3_column_int64(ids.Handle(), 0));
        snapshot.rows_ = int(snapshot.rowIds_.size());
    }
    return snapshot;
}

std::optional<TLogSnapshot> TLogSnapshot::TakeKnownCount(TADOConnection& connection,
                                                         const QString& table, qint64 count) {
    // An empty table or an unusable count goes through Take instead.
    if (count <= 0 || count > INT_MAX) return std::nullopt;
    connection.SetConnected(true);
    sqlite3* db = connection.Handle();
    // Two statements: SQLite looks a lone min() or max() up at the end of the rowid tree, while
    // both in one statement would scan the table.
    const qint64 first =
        TStatement::QueryNumber(db, QStringLiteral("select min(rowid) from %1").arg(Quoted(table)));
    const qint64 last =
        TStatement::QueryNumber(db, QStringLiteral("select max(rowid) from %1").arg(Quoted(table)));
    // For example, count 4 with ends 10 and 13 fits. Ends 10 and 14 mean a gap, or a count that no
    // longer holds, so the result is nothing.
    if (last - first + 1 != count) return std::nullopt;
    TLogSnapshot snapshot;
    snapshot.table_ = table;
    snapshot.rows_ = int(count);
    snapshot.firstRowId_ = first;
    return snapshot;
}

qint64 TLogSnapshot::RowIdAt(int row) const {
    // row must lie in [0, RowCount()); neither branch checks it.
    return rowIds_.empty() ? firstRowId_ + row : rowIds_[size_t(row)];
}

TRecordBuffer TLogSnapshot::ReadRows(TADOConnection& connection, int first, int count) const {
    // For example, first 8 and count 5 on 10 rows gives count 2, rows 8 and 9. With first at or
    // past the end, count drops to 0 or below.
    first = qMax(first, 0);
    count = qMin(count, rows_ - first);
    TRecordBuffer rows;
    connection.SetConnected(true);
    sqlite3* db = connection.Handle();
    TStatement select(db, QStringLiteral("select * from %1 where rowid >= ? and rowid <= ? "
                                         "order by rowid")
                              .arg(Quoted(table_)));
    // The columns are read before the count check, so even an empty buffer carries the column
    // names.
    QStringList columns;
    for (int i = 0; i < select.ColumnCount(); ++i)
        columns << select.ColumnName(i);
    rows.Reset(columns);
    if (count <= 0) return rows;
    // Selects by the rowids of the range's two ends rather than by offset, so rows appended later,
    // which have larger rowids, fall outside the range.
    select.Bind(1, RowIdAt(first));
    select.Bind(2, RowIdAt(first + count - 1));
    while (select.Step())
        rows.AppendRow(select.Handle());
    return rows;
}
