/*
 * Supplies the log facts for drenavo-cli info and the one-line opening of the store for the other
 * commands. ReadLogFacts checks that the file exists, opens it through OpenStore, and rejects a
 * log already marked damaged. It then reads the row count and the first and last TestDate, and
 * with wholeCheck runs a full check. SQLite corrupt or not-a-database errors are reported as
 * damage; any other failure is reported as unreadable.
 */
#include "cli/LogInfo.h"

#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "store/DatabaseError.h"
#include "store/KeptCount.h"
#include "store/LogCheck.h"
#include "store/Statement.h"

#include <QFileInfo>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace cli {

namespace {

// Reads the TestDate of the first or last row by rowid, depending on order ("asc" or "desc"). An
// empty table gives an empty string.
QString TestDateAt(TADOConnection* connection, const QString& order) {
    TADOQuery query;
    query.SetConnection(connection);
    query.SetSQL(
        QStringLiteral("select TestDate from Drenavo order by rowid %1 limit 1").arg(order));
    query.Open();
    const QString date = query.IsEmpty() ? QString() : query.Field(0).toString();
    query.Close();
    return date;
}

// The count the log keeps of its rows; a log that keeps none yet is counted once and keeps it
// from then on (a log that cannot be written to is counted every time).
qint64 CountRows(TADOConnection* connection) {
    // Connects first, so Handle() returns an open database.
    connection->SetConnected(true);
    sqlite3* db = connection->Handle();
    if (const std::optional<store::KeptRows> kept = store::KeptCount(db)) return kept->count;
    try {
        // Corrupt and not-a-database errors are rethrown so the caller reports damage. Any other
        // failure to start the kept count falls back to counting every row. The low byte of the
        // error code is SQLite's primary result code.
        return store::StartKeepingCount(db);
    } catch (const EDatabaseError& e) {
        const int code = e.Code() & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) throw;
    }
    return TStatement::QueryNumber(db, QStringLiteral("select count(*) from Drenavo"));
}

} // namespace

std::unique_ptr<TDataModdulADO> OpenStore(QString* error) {
    const QString path = TDataModdulADO::DatabasePath();
    auto store = std::make_unique<TDataModdulADO>();
    // Only the first open problem is reported. With none recorded, the default problem's empty
    // reason becomes "unknown error".
    if (!store->ADOConnection1->Connected()) {
        const QList<store::OpenProblem>& problems = store->OpenProblems();
        const store::OpenProblem problem =
            problems.isEmpty() ? store::OpenProblem{} : problems.first();
        *error =
            QStringLiteral("cannot open the log %1: %2%3")
                .arg(path,
                     problem.reason.isEmpty() ? QStringLiteral("unknown error") : problem.reason,
                     problem.advice.isEmpty() ? QString() : QStringLiteral("; ") + problem.advice);
        return nullptr;
    }
    return store;
}

bool ReadLogFacts(LogFacts* facts, QString* error, bool wholeCheck) {
    // The path is set before anything can fail, so every error below can name the file.
    facts->path = TDataModdulADO::DatabasePath();
    const QFileInfo file(facts->path);
    if (!file.exists()) {
        *error = QStringLiteral("no log at %1: %2")
                     .arg(facts->path, store::MissingLogAdvice(facts->path));
        return false;
    }
    // The size is taken from the file on disk, before the store opens it.
    facts->bytes = file.size();
    const std::unique_ptr<TDataModdulADO> store = OpenStore(error);
    if (!store) return false;
    // A damaged log is a failure of this command, not a log of some rows.
    const auto damaged = [&](const QString& what) {
        *error = QStringLiteral("the log %1 is damaged (%2); nothing more is written to it")
                     .arg(facts->path, what);
        return false;
    };
    // A log the store already knows to be damaged is reported before any query runs.
    if (store->LogDamaged()) return damaged(store->LogDamage());
    try {
        // Read here rather than through the store's count, which gives 0 for a log it cannot
        // read. The kept count is read in one look: damage elsewhere in the file is found by
        // --check, which reads every page.
        facts->rows = CountRows(store->ADOConnection1);
        facts->firstDate = TestDateAt(store->ADOConnection1, QStringLiteral("asc"));
        facts->lastDate = TestDateAt(store->ADOConnection1, QStringLiteral("desc"));
    } catch (const EDatabaseError& e) {
        const int code = e.Code() & 0xff;
        // Only corrupt and not-a-database errors count as damage. Any other database error, such
        // as a locked file, is reported as unreadable.
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return damaged(e.Message());
        *error = QStringLiteral("cannot read the log %1: %2").arg(facts->path, e.Message());
        return false;
    } catch (const std::exception& e) {
        *error = QStringLiteral("cannot read the log %1: %2")
                     .arg(facts->path, QString::fromUtf8(e.what()));
        return false;
    }
    if (wholeCheck) {
        const store::CheckVerdict verdict = store::CheckDatabase(store->ADOConnection1->Handle());
        if (verdict.kind == store::CheckVerdict::Damaged) return damaged(verdict.text);
        if (verdict.kind == store::CheckVerdict::Unknown) {
            *error =
                QStringLiteral("cannot look through the log %1: %2").arg(facts->path, verdict.text);
            return false;
        }
        // checked is set only when the full check found neither damage nor an unknown outcome.
        facts->checked = true;
    }
    return true;
}

QString LogFactsText(const LogFacts& f) {
    return QStringLiteral("log:        %1\n"
                          "rows:       %2\n"
                          "first date: %3\n"
                          "last date:  %4\n"
                          "file size:  %5 bytes\n")
               .arg(f.path)
               .arg(f.rows)
               .arg(f.firstDate.isEmpty() ? QStringLiteral("-") : f.firstDate,
                    f.lastDate.isEmpty() ? QStringLiteral("-") : f.lastDate)
               .arg(f.bytes) +
           (f.checked ? QStringLiteral("damage:     none (every page looked through)\n")
                      : QString());
}

} // namespace cli
