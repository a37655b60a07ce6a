/*
 * Reads log rows in rowid order for the exporters. Prepare begins a transaction before preparing
 * the select, and the destructor finalizes the statement and commits. A snapshot slice reads a
 * rowid range with a known count; the whole-table form leaves the count at -1 and reads until
 * SQLite reports the end. Cell decodes one column of the current row into a StoredCell, with text
 * pointing into SQLite's own buffer.
 */
#include "records/LogCursor.h"

#include "store/ADOConnection.h"
#include "store/DatabaseError.h"
#include "store/LogSnapshot.h"
#include "store/Statement.h"

#include <sqlite3.h>

namespace records {

namespace {
QString Quoted(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}
} // namespace

LogCursor::LogCursor(const TLogSnapshot& snapshot, TADOConnection& connection)
    : LogCursor(snapshot, connection, 0, snapshot.RowCount()) {}

LogCursor::LogCursor(const TLogSnapshot& snapshot, TADOConnection& connection, int first,
                     int count) {
    // The slice is clamped to the snapshot: with 100 rows, first 95 and count 10 become first 95
    // and count 5, read from the rowids at positions 95 to 99.
    first = qBound(0, first, snapshot.RowCount());
    count_ = qBound(0, count, snapshot.RowCount() - first);
    Prepare(connection, QStringLiteral("select * from %1 where rowid >= ? and rowid <= ? "
                                       "order by rowid")
                            .arg(Quoted(snapshot.Table())));
    if (count_ > 0) {
        // Positions are turned into rowids through the snapshot, because rowids may have gaps.
        sqlite3_bind_int64(statement_, 1, snapshot.RowIdAt(first));
        sqlite3_bind_int64(statement_, 2, snapshot.RowIdAt(first + count_ - 1));
    } else {
        // Nothing to read: a range that holds no row.
        sqlite3_bind_int64(statement_, 1, 1);
        // No rowid is both at least 1 and at most 0, so the statement returns no row.
        sqlite3_bind_int64(statement_, 2, 0);
    }
}

LogCursor::LogCursor(TADOConnection& connection, const QString& table) {
    // With an unknown count, only SQLITE_DONE ends the walk.
    count_ = -1;
    Prepare(connection, QStringLiteral("select * from %1 order by rowid").arg(Quoted(table)));
}

void LogCursor::Prepare(TADOConnection& connection, const QString& sql) {
    connection.SetConnected(true);
    db_ = connection.Handle();
    TStatement(db_, QStringLiteral("begin")).Step();
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &statement_, nullptr) !=
        SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
        // A constructor that throws gets no destructor call, so the statement and the transaction
        // begun above are ended here.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr);
        throw EDatabaseError(why);
    }
    // fields_ bounds the fields Cell accepts, and columns_ holds the names in the order "select *"
    // gives them.
    fields_ = sqlite3_column_count(statement_);
    for (int i = 0; i < fields_; ++i)
        columns_ << QString::fromUtf8(sqlite3_column_name(statement_, i));
}

LogCursor::~LogCursor() {
    sqlite3_finalize(statement_);
    sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr);
}

bool LogCursor::Next() {
    // A known count stops the walk without another step once row_ reaches it.
    if (count_ >= 0 && row_ >= count_) return false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        ++row_;
        return true;
    }
    if (rc != SQLITE_DONE) TStatement::RaiseLastError(db_);
    // Rows deleted since the snapshot was taken are missing; the export ends with what is left.
    count_ = row_;
    return false;
}

records::StoredCell LogCursor::Cell(int field) {
    records::StoredCell cell;
    // A field outside the row, such as -1 for a column with no field, gives a Blank cell.
    if (field < 0 || field >= fields_) return cell;
    // The value once, then its parts without the connection's lock each sqlite3_column_*
    // call takes; this cursor is the connection's only user.
    sqlite3_value* value = sqlite3_column_value(statement_, field);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        cell.kind = records::CellKind::Integer;
        cell.integer = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        cell.kind = records::CellKind::Real;
        cell.real = sqlite3_value_double(value);
        break;
    case SQLITE_NULL:
        break;
    // Text and blob values both land here and are read as text.
    default: {
        cell.kind = records::CellKind::Text;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        // The view points into SQLite's buffer for the current row, so it holds only until the
        // next Next().
        cell.text =
            std::string_view(text == nullptr ? "" : text, size_t(sqlite3_value_bytes(value)));
        break;
    }
    }
    return cell;
}

} // namespace records
