#pragma once

#include <QtGlobal>
#include <optional>

struct sqlite3;

// The number of rows of the readings table (Drenavo), kept by two triggers in a table of its
// own (drenavo_rows), so that it is read in one look however long the log is. The triggers
// are in the file: every program that inserts or deletes rows keeps the count, this one and
// any other. A log made before it has none until StartKeepingCount.
namespace store {

// The statements that make the table and its triggers, for a new, empty log (one text).
extern const char* const kKeptCountSchema;

// The kept count with the table's first and last rowid (0 for an empty table), read together.
struct KeptRows {
    qint64 count = 0;
    qint64 first = 0;
    qint64 last = 0;
    // Every rowid from first to last is a row: the rows stand where their order puts them.
    bool WithoutGaps() const { return count == 0 || last - first + 1 == count; }
};

// The kept count, or nothing when the log keeps none or the count cannot be right (below 0,
// more than the table's rowids span, 0 for a table with rows or the reverse: the table was
// replaced by a program that did not make the triggers anew). Raises EDatabaseError.
std::optional<KeptRows> KeptCount(sqlite3* db);

// Makes the log keep its count from now on, the rows counted once: in the same write
// transaction that makes the table and triggers, unless no other connection has committed
// since a count taken before it (the count then does not hold the write lock). Returns the
// count. Raises EDatabaseError; nothing changes then.
qint64 StartKeepingCount(sqlite3* db);

// Sets the kept count of a table just emptied (inside the caller's transaction); nothing when
// the log keeps none. Raises EDatabaseError.
void ResetKeptCount(sqlite3* db);

} // namespace store
