#include "records/LogRows.h"

#include "records/BackgroundJob.h"
#include "store/ADOConnection.h"
#include "store/DataModdulADO.h"
#include "store/KeptCount.h"
#include "store/LogLock.h"
#include "store/Statement.h"

#include <sqlite3.h>

namespace records {

std::unique_ptr<TADOConnection> OwnConnection() {
    auto connection = std::make_unique<TADOConnection>();
    TDataModdulADO::ConfigureConnection(*connection);
    return connection;
}

std::optional<TLogSnapshot> TakeReadingsSnapshot(TDataModdulADO* writer, QString* error) {
    // While the poll runs, the store knows the exact row count already; with rowids without
    // gaps that pins the rows down without a pass over the table.
    if (writer != nullptr && writer->ADOConnection1->Connected()) {
        // The writer logs on a thread of its own meanwhile.
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        try {
            const int count = writer->ReadingCount();
            if (auto known = TLogSnapshot::TakeKnownCount(*writer->ADOConnection1,
                                                          QStringLiteral("Drenavo"), count))
                return known;
        } catch (const std::exception&) {
            // Taken the long way below, which reports the error.
        }
    }
    TLogSnapshot snapshot;
    BackgroundJob job([&snapshot](JobProgress&) {
        const auto connection = OwnConnection();
        connection->SetConnected(true);
        // Pinned down by the kept count where it tells the rows have no gaps; else counted.
        const std::optional<store::KeptRows> kept = store::KeptCount(connection->Handle());
        if (kept && kept->count > 0 && kept->WithoutGaps()) {
            if (auto known = TLogSnapshot::TakeKnownCount(*connection, QStringLiteral("Drenavo"),
                                                          kept->count)) {
                snapshot = *known;
                return;
            }
        }
        snapshot = TLogSnapshot::Take(*connection, QStringLiteral("Drenavo"));
    });
    if (job.RunAndWait()) return snapshot;
    if (error != nullptr) *error = job.Error();
    return std::nullopt;
}

std::optional<TLogSnapshot> TakeSnapshotAtEnds(TADOConnection& connection) {
    // The connection may be the log writer's, which writes on a thread of its own.
    std::lock_guard<std::recursive_mutex> lock(store::LogLock());
    try {
        connection.SetConnected(true);
        // Two statements: a lone min() or max() is looked up at an end of the rowid tree.
        const qint64 first = TStatement::QueryNumber(
            connection.Handle(), QStringLiteral("select ifnull(min(rowid), 0) from Drenavo"));
        const qint64 last = TStatement::QueryNumber(
            connection.Handle(), QStringLiteral("select ifnull(max(rowid), 0) from Drenavo"));
        if (last < first || last <= 0) return std::nullopt;
        return TLogSnapshot::TakeKnownCount(connection, QStringLiteral("Drenavo"),
                                            last - first + 1);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {
int StopAsked(void* progress) {
    return static_cast<JobProgress*>(progress)->CancelRequested() ? 1 : 0;
}
} // namespace

std::optional<TLogSnapshot> ExactSnapshotIfOff(const TLogSnapshot& snapshot,
                                               JobProgress& progress) {
    if (snapshot.RowCount() == 0) return std::nullopt;
    const auto connection = OwnConnection();
    connection->SetConnected(true);
    sqlite3* db = connection->Handle();
    sqlite3_progress_handler(db, 10000, &StopAsked, &progress);
    try {
        // The count the log keeps settles it in a few looks, where counting reads every page
        // (seconds at ten million rows, on a core the window shares): the rows shown are all
        // there when the table has no gaps and spans them.
        if (const std::optional<store::KeptRows> kept = store::KeptCount(db);
            kept && kept->count > 0 && kept->WithoutGaps() && kept->first <= snapshot.RowIdAt(0) &&
            snapshot.RowIdAt(snapshot.RowCount() - 1) <= kept->last)
            return std::nullopt;
        const qint64 counted = TStatement::QueryNumber(
            db, QStringLiteral("select count(*) from Drenavo where rowid <= %1")
                    .arg(snapshot.RowIdAt(snapshot.RowCount() - 1)));
        if (counted == snapshot.RowCount()) return std::nullopt;
        return TLogSnapshot::Take(*connection, QStringLiteral("Drenavo"));
    } catch (const std::exception&) {
        progress.Check();
        throw;
    }
}

SnapshotRows::SnapshotRows(const TLogSnapshot& snapshot, TADOConnection& connection, int pageRows)
    : snapshot_(snapshot), connection_(connection), pageRows_(qMax(pageRows, 1)) {}

const TRecordBuffer& SnapshotRows::PageOf(int row) const {
    const int first = row - row % pageRows_;
    if (first != pageFirst_) {
        pageFirst_ = -1;
        // The connection may be the log writer's, which writes on a thread of its own.
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        page_ = snapshot_.ReadRows(connection_, first, pageRows_);
        pageFirst_ = first;
    }
    return page_;
}

QStringList SnapshotRows::Columns() const {
    std::lock_guard<std::recursive_mutex> lock(store::LogLock());
    return snapshot_.ReadRows(connection_, 0, 0).Columns();
}

QVariant SnapshotRows::Value(int row, int field) const {
    if (row < 0 || row >= RowCount()) return {};
    return PageOf(row).Value(row % pageRows_, field);
}

QString SnapshotRows::Text(int row, const QString& field) const {
    try {
        if (row < 0 || row >= RowCount()) return {};
        const TRecordBuffer& page = PageOf(row);
        return page.Value(row % pageRows_, page.ColumnIndex(field)).toString();
    } catch (const std::exception&) {
        return {};
    }
}

int SnapshotRows::FieldIndex(const QString& field) const {
    try {
        const QStringList columns = Columns();
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].compare(field, Qt::CaseInsensitive) == 0) return i;
    } catch (const std::exception&) {
        // Asked by name then, which gives empty texts for a log that cannot be read.
    }
    return -1;
}

QString SnapshotRows::TextAt(int row, int field) const {
    try {
        return Value(row, field).toString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace records
