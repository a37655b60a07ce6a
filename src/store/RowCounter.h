#pragma once

#include <QString>

class TADOConnection;

// The exact number of rows of one table without counting them on every call. The count is
// taken once and then kept up to date by the inserts its owner reports; it is taken again
// only when something else may have changed the table: another statement on the same
// connection (its total of changed rows moved), a commit by another connection (the data
// version moved), a schema change, an open transaction, or a new connection session. A log
// that keeps its own count (store/KeptCount.h) is not counted at all: that count is read.
class TRowCounter {
public:
    TRowCounter(TADOConnection* connection, QString table);

    // Connects first when needed. Raises EDatabaseError.
    qint64 Count();

    // Call after an insert of one row into the table returned successfully; `alsoChanged`: the
    // rows the same write changed in other tables (its total of changed rows less one).
    void NoteOwnInsert(qint64 alsoChanged = 0);
    // Call after a write that changed `changed` rows of other tables only.
    void NoteOtherChanges(qint64 changed);

private:
    TADOConnection* connection_;
    QString table_;
    bool valid_ = false;
    qint64 count_ = 0;
    quint64 session_ = 0;
    qint64 changes_ = 0;
    qint64 dataVersion_ = 0;
    qint64 schemaVersion_ = 0;
};
