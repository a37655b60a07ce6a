#include "store/KeptCount.h"

#include "store/Statement.h"

#include <QString>
#include <sqlite3.h>

namespace store {

const char* const kKeptCountSchema =
    "create table if not exists drenavo_rows (n integer not null);"
    "insert into drenavo_rows (n) select 0 where not exists (select 1 from drenavo_rows);"
    "create trigger if not exists drenavo_rows_added after insert on Drenavo "
    "begin update drenavo_rows set n = n + 1; end;"
    "create trigger if not exists drenavo_rows_removed after delete on Drenavo "
    "begin update drenavo_rows set n = n - 1; end;";

namespace {

void Run(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return;
    sqlite3_free(message);
    TStatement::RaiseLastError(db);
}

bool KeepsCount(sqlite3* db) {
    // Both triggers on the table of that name now: a table made anew without them keeps no
    // count, whatever drenavo_rows still says.
    return TStatement::QueryNumber(
               db, QStringLiteral("select count(*) from sqlite_master where type = 'trigger' "
                                  "and tbl_name = 'Drenavo' collate nocase and name in "
                                  "('drenavo_rows_added', 'drenavo_rows_removed')")) == 2 &&
           TStatement::QueryNumber(db, QStringLiteral("select count(*) from sqlite_master where "
                                                      "type = 'table' and name = "
                                                      "'drenavo_rows'")) == 1;
}

qint64 CountRows(sqlite3* db) {
    return TStatement::QueryNumber(db, QStringLiteral("select count(*) from Drenavo"));
}

} // namespace

std::optional<KeptRows> KeptCount(sqlite3* db) {
    // One read transaction, so that the count and the ends of the table agree.
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own) Run(db, "begin");
    std::optional<KeptRows> result;
    try {
        if (KeepsCount(db)) {
            const qint64 n = TStatement::QueryNumber(
                db, QStringLiteral("select ifnull((select n from drenavo_rows), -1)"));
            // Each a look up at an end of the rowid tree.
            const qint64 first =
                TStatement::QueryNumber(db, QStringLiteral("select ifnull(min(rowid), 0) from "
                                                           "Drenavo"));
            const qint64 last =
                TStatement::QueryNumber(db, QStringLiteral("select ifnull(max(rowid), 0) from "
                                                           "Drenavo"));
            const bool empty =
                TStatement::QueryNumber(db, QStringLiteral("select not exists (select 1 from "
                                                           "Drenavo)")) != 0;
            // Rowids are distinct: no more rows than the span between the ends.
            const bool sound = n >= 0 && (n == 0) == empty && (empty || n <= last - first + 1);
            if (sound) result = KeptRows{n, first, last};
        }
    } catch (...) {
        if (own) sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    if (own) sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    return result;
}

qint64 StartKeepingCount(sqlite3* db) {
    // The long count outside the write lock, so that a program logging into the log meanwhile
    // is not held up by it; taken again under the lock only when something was committed
    // since.
    const qint64 before = TStatement::QueryNumber(db, QStringLiteral("PRAGMA data_version"));
    const qint64 counted = CountRows(db);
    Run(db, "begin immediate");
    try {
        qint64 n = counted;
        if (TStatement::QueryNumber(db, QStringLiteral("PRAGMA data_version")) != before)
            n = CountRows(db);
        Run(db, "drop trigger if exists drenavo_rows_added;"
                "drop trigger if exists drenavo_rows_removed;"
                "drop table if exists drenavo_rows;");
        Run(db, kKeptCountSchema);
        TStatement set(db, QStringLiteral("update drenavo_rows set n = ?"));
        set.Bind(1, n);
        set.Step();
        Run(db, "commit");
        return n;
    } catch (...) {
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

void ResetKeptCount(sqlite3* db) {
    if (TStatement::QueryNumber(db, QStringLiteral("select count(*) from sqlite_master where "
                                                   "type = 'table' and name = 'drenavo_rows'")) ==
        0)
        return;
    Run(db, "update drenavo_rows set n = 0");
}

} // namespace store
