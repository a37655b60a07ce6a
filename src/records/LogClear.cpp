#include "records/LogClear.h"

#include "platform/Clock.h"
#include "platform/ErrorReport.h"
#include "records/BackgroundJob.h"
#include "records/LogRows.h"
#include "store/ADOConnection.h"
#include "store/DataModdulADO.h"
#include "store/DatabaseError.h"
#include "store/KeptCount.h"
#include "store/LogLock.h"
#include "store/Statement.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <utility>

namespace records {

namespace {

const QString kTable = QStringLiteral("Drenavo");
// The old rows' table while they wait to be dropped.
const QString kAside = QStringLiteral("Drenavo cleared");

QString Quoted(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

void Run(sqlite3* db, const QString& sql) {
    TStatement statement(db, sql);
    while (statement.Step()) {
    }
}

QString Text(sqlite3_stmt* statement, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

// Ends the transaction it began: rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : db_(db) {
        Run(db_, QStringLiteral("begin immediate"));
    }
    ~WriteTransaction() {
        if (open_) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    }
    void Commit() {
        Run(db_, QStringLiteral("commit"));
        open_ = false;
    }

private:
    sqlite3* db_;
    bool open_ = true;
};

// Puts the table's rows aside and an empty table in its place, in one transaction.
void SwapInEmptyTable(sqlite3* db) {
    // The table keeps its name: nothing that names it (another table's trigger, a view) is
    // rewritten to follow the rows put aside.
    Run(db, QStringLiteral("PRAGMA legacy_alter_table=ON"));
    WriteTransaction transaction(db);
    QString table;
    QStringList attached; // the indexes' and triggers' own statements, to make anew
    QStringList dropped;
    {
        TStatement schema(db, QStringLiteral("select type, name, sql from sqlite_master where "
                                             "tbl_name = ? collate nocase and sql is not null"));
        schema.Bind(1, kTable);
        while (schema.Step()) {
            const QString type = Text(schema.Handle(), 0);
            if (type == QLatin1String("table")) {
                table = Text(schema.Handle(), 2);
            } else if (type == QLatin1String("index") || type == QLatin1String("trigger")) {
                attached << Text(schema.Handle(), 2);
                dropped << QStringLiteral("drop %1 %2").arg(type, Quoted(Text(schema.Handle(), 1)));
            }
        }
    }
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral("no such table: %1").arg(kTable), SQLITE_ERROR);
    QString aside = kAside;
    for (int n = 2; TStatement::QueryNumber(db, QStringLiteral("select count(*) from "
                                                               "sqlite_master where name = '%1'")
                                                    .arg(QString(aside).replace(u'\'', "''"))) > 0;
         ++n)
        aside = kAside + u' ' + QString::number(n);
    Run(db, QStringLiteral("alter table %1 rename to %2").arg(Quoted(kTable), Quoted(aside)));
    // The indexes and triggers went along with the rows; their names are the new table's.
    for (const QString& drop : dropped)
        Run(db, drop);
    Run(db, table);
    for (const QString& statement : attached)
        Run(db, statement);
    // The count the log keeps of its rows (its triggers were made anew above) starts again.
    store::ResetKeptCount(db);
    transaction.Commit();
}

// The rows put aside are deleted in transactions that hold the log's write lock for about
// kDropHoldMs each, however fast the machine is at the moment, with kDropPauseMs between them:
// longer than the longest sleep of a waiting writer's busy handler (100 ms), so the run's
// readings and a second clear always find the lock free in time, and never wait behind a drop
// for as long as "Not logged!" takes to show.
constexpr qint64 kDropHoldMs = 100;
constexpr int kDropPauseMs = 120;
constexpr int kDropFirstRows = 2000;
constexpr int kDropLeastRows = 200;
constexpr int kDropMostRows = 50000;

// What one drop has to stop it from outside.
struct DropState {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable woken;

    void RequestStop() {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        woken.notify_all();
    }
    // False when a stop came meanwhile.
    bool Pause(int ms) {
        std::unique_lock lock(mutex);
        return !woken.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop.load(); });
    }
};

int StopRequested(void* state) {
    return static_cast<DropState*>(state)->stop ? 1 : 0;
}

// The next transaction's rows from what the last one took: about kDropHoldMs of work.
int NextDropRows(int rows, qint64 tookMs) {
    const qint64 next = tookMs <= 0 ? qint64(rows) * 2 : qint64(rows) * kDropHoldMs / tookMs;
    return int(std::clamp<qint64>(next, kDropLeastRows, kDropMostRows));
}

void DropAside(DropState& state) {
    const auto connection = OwnConnection();
    connection->SetConnected(true);
    sqlite3* db = connection->Handle();
    // Each page is deleted from once: the database's default page cache (2 MB) would only hold
    // memory for the minutes a long drop takes.
    Run(db, QStringLiteral("PRAGMA cache_size=-256"));
    QStringList tables;
    {
        TStatement aside(db, QStringLiteral("select name from sqlite_master where type = 'table' "
                                            "and (name = ? or name like ? escape '\\')"));
        aside.Bind(1, kAside);
        aside.Bind(2, kAside + QStringLiteral(" %"));
        while (aside.Step())
            tables << Text(aside.Handle(), 0);
    }
    sqlite3_progress_handler(db, 10000, &StopRequested, &state);
    for (const QString& name : tables) {
        // In short transactions: one drop of a long table would hold the log's write lock for
        // seconds, and the run's readings and the next clear would find the log locked.
        for (int rows = kDropFirstRows;;) {
            if (state.stop) return;
            const qint64 start = platform::MonotonicMs();
            WriteTransaction transaction(db);
            Run(db, QStringLiteral("delete from %1 where rowid in (select rowid from %1 limit %2)")
                        .arg(Quoted(name))
                        .arg(rows));
            const int deleted = sqlite3_changes(db);
            transaction.Commit();
            if (deleted == 0) break;
            rows = NextDropRows(rows, platform::MonotonicMs() - start);
            if (!state.Pause(kDropPauseMs)) return;
        }
        WriteTransaction transaction(db);
        Run(db, QStringLiteral("drop table %1").arg(Quoted(name)));
        transaction.Commit();
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

// The drop under way, if any: at most one at a time.
class Dropper {
public:
    void Start() {
        if (!registered_) {
            // Cut short when the program ends: the rows stay put aside for the next clear.
            qAddPostRoutine(&StopDroppingClearedRows);
            registered_ = true;
        }
        if (job_ != nullptr) {
            again_ = true;
            return;
        }
        auto state = std::make_shared<DropState>();
        state_ = state;
        job_ = new BackgroundJob([state](JobProgress&) { DropAside(*state); });
        QObject::connect(job_, &BackgroundJob::finished, job_, [this] {
            job_->deleteLater();
            job_ = nullptr;
            // Another clear came while this one dropped: its rows too.
            if (std::exchange(again_, false)) Start();
        });
        job_->Start();
    }
    void Stop() {
        if (job_ == nullptr) return;
        state_->RequestStop();
        delete job_; // waits for its thread
        job_ = nullptr;
        again_ = false;
    }

private:
    QPointer<BackgroundJob> job_;
    std::shared_ptr<DropState> state_;
    bool again_ = false;
    bool registered_ = false;
};

Dropper& TheDropper() {
    static Dropper dropper;
    return dropper;
}

} // namespace

void ClearLog(TDataModdulADO* writer) {
    BackgroundJob job([](JobProgress&) {
        const auto connection = OwnConnection();
        connection->SetConnected(true);
        SwapInEmptyTable(connection->Handle());
    });
    // Released as soon as the swap has ended, even while a box opened meanwhile (the
    // minimum-voltage stop's) still waits for its answer.
    // The store is also the log writer's, which writes on a thread of its own.
    const auto release = [writer] {
        if (writer == nullptr) return;
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        writer->ReleaseWrites();
    };
    QObject::connect(&job, &BackgroundJob::finished, &job,
                     [release] { platform::RunGuarded(release); });
    if (writer != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(store::LogLock());
        writer->HoldWrites();
    }
    job.RunAndWait();
    release();
    if (!job.Succeeded()) throw EDatabaseError(job.Error());
    DropClearedRows();
}

void DropClearedRows() {
    TheDropper().Start();
}

void StopDroppingClearedRows() {
    TheDropper().Stop();
}

} // namespace records
