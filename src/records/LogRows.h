#pragma once

#include "records/BandedReport.h"
#include "store/LogSnapshot.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class TADOConnection;
class TDataModdulADO;

namespace records {

// A connection of its own to the program's log: the same file and password as the store's.
// Not yet connected; it connects on first use, in the thread that uses it.
std::unique_ptr<TADOConnection> OwnConnection();

// Takes a snapshot of the log's readings on a worker thread with a connection of its own, while
// this thread goes on serving its events. `writer` is the store this program logs through, if
// any (null when nothing here writes the log): its count pins the rows down without a pass over
// the table. Nothing when the log cannot be read; *error then holds the database's text.
std::optional<TLogSnapshot> TakeReadingsSnapshot(TDataModdulADO* writer, QString* error = nullptr);

// The log's readings at the ends of its rowid tree on `connection` (two lookups, whatever its
// length): its rows, when none was ever deleted but by emptying the whole log. Nothing when the
// log is empty or cannot be read; the long way tells why. Check it with ExactSnapshotIfOff.
std::optional<TLogSnapshot> TakeSnapshotAtEnds(TADOConnection& connection);

class JobProgress;

// For a worker with a connection of its own: counts the log's rows up to the snapshot's last
// (a pass over the table) and, when rows were deleted by hand in between, takes the exact
// snapshot anew. Nothing when the snapshot holds. Raises EDatabaseError, or Cancelled once
// `progress` is asked to stop (the count is cut short then).
std::optional<TLogSnapshot> ExactSnapshotIfOff(const TLogSnapshot& snapshot, JobProgress& progress);

// The rows of a snapshot read front to back in pages through one connection: what the exports
// and the printed report walk through. Only the current page is held.
class SnapshotRows : public records::RowSource {
public:
    SnapshotRows(const TLogSnapshot& snapshot, TADOConnection& connection, int pageRows = 2048);

    int RowCount() const override { return snapshot_.RowCount(); }
    // Empty for a row or field that cannot be read.
    QString Text(int row, const QString& field) const override;
    int FieldIndex(const QString& field) const override;
    QString TextAt(int row, int field) const override;

    // The columns of the table, as "select *" gives them. Raises EDatabaseError.
    QStringList Columns() const;
    // A value as the table holds it. Raises EDatabaseError when the page cannot be read.
    QVariant Value(int row, int field) const;

private:
    const TRecordBuffer& PageOf(int row) const;

    const TLogSnapshot& snapshot_;
    TADOConnection& connection_;
    int pageRows_;
    mutable int pageFirst_ = -1;
    mutable TRecordBuffer page_;
};

} // namespace records
