#include "store/RowCounter.h"

#include "store/ADOConnection.h"
#include "store/KeptCount.h"
#include "store/Statement.h"

#include <sqlite3.h>

TRowCounter::TRowCounter(TADOConnection* connection, QString table)
    : connection_(connection), table_(std::move(table)) {}

qint64 TRowCounter::Count() {
    connection_->SetConnected(true);
    sqlite3* db = connection_->Handle();
    const qint64 changes = sqlite3_total_changes(db);
    // Inside a transaction a rollback could undo rows without any counter moving back, so a
    // count taken there is not kept.
    const bool inTransaction = sqlite3_get_autocommit(db) == 0;
    const qint64 dataVersion = TStatement::QueryNumber(db, QStringLiteral("PRAGMA data_version"));
    const qint64 schemaVersion =
        TStatement::QueryNumber(db, QStringLiteral("PRAGMA schema_version"));
    if (valid_ && session_ == connection_->Session() && changes_ == changes &&
        dataVersion_ == dataVersion && schemaVersion_ == schemaVersion)
        return count_;
    if (const std::optional<store::KeptRows> kept = store::KeptCount(db)) {
        valid_ = false;
        return kept->count;
    }

    QString quoted = table_;
    quoted.replace(u'"', QStringLiteral("\"\""));
    valid_ = false;
    count_ = TStatement::QueryNumber(db, QStringLiteral("select count(*) from \"%1\"").arg(quoted));
    valid_ = !inTransaction;
    session_ = connection_->Session();
    changes_ = changes;
    dataVersion_ = dataVersion;
    schemaVersion_ = schemaVersion;
    return count_;
}

void TRowCounter::NoteOtherChanges(qint64 changed) {
    if (connection_->Connected() && sqlite3_get_autocommit(connection_->Handle()) != 0)
        changes_ += changed;
    else
        valid_ = false;
}

void TRowCounter::NoteOwnInsert(qint64 alsoChanged) {
    // The kept count and the kept total of changed rows move on together by one. Had anything
    // else changed rows since the count was taken, or had the insert changed more than its row,
    // the kept total no longer matches the connection's and the next Count counts again.
    if (connection_->Connected() && sqlite3_get_autocommit(connection_->Handle()) != 0) {
        ++count_;
        changes_ += 1 + alsoChanged;
    } else {
        valid_ = false;
    }
}
