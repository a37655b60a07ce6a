#pragma once

#include "Drenavo.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>

class TADOConnection;
class TADOQuery;
class TADOTable;
class TRowCounter;

// The program's reading store: the connection to the log (Table/Drenavo.mdb beside the
// executable, unless the program cannot write there or another log is named), the
// configuration table and the query that writes readings.
//
// The log is followed while the program runs: a file deleted, replaced or made writable again
// is noticed before the next count or insert and connected to anew, so that logging resumes by
// itself once a writable log is at its place.
class TDataModdulADO : public QObject {
    Q_OBJECT

public:
    // Runs DataModuleCreate; an error escaping it is shown with the application's error
    // report and construction completes all the same.
    explicit TDataModdulADO(QObject* owner = nullptr);
    ~TDataModdulADO() override;

    TADOConnection* ADOConnection1;
    TADOTable* ADOTableCfg;
    TADOQuery* ADOQuery1;

    // Connects to the database file, first making it where the program keeps its log in the
    // user's data folder and there is none yet; false on any error, nothing shown.
    bool ConnectDatabase();
    // Connects (a plain box tells when that failed) and opens the configuration table; an
    // error opening the table is raised to the caller.
    void DataModuleCreate();

    // The number of logged readings; 0 on any error, nothing shown. Exact, and cheap however
    // long the log is.
    int ReadingCount();
    // Writes one reading stamped with the time at which this call began (the record's own
    // TestDate is not used). True once the row is durably written; false on any error,
    // nothing shown. Refused while the last ReadingCount failed: its ID would be wrong.
    bool InsertReading(const TDrenavo& reading);
    // The same, stamped with `at` (when the reading arrived) instead.
    bool InsertReading(const TDrenavo& reading, const QDateTime& at);

    // Where AppendReading put a reading.
    enum class Logged { Written, Held, Failed };
    // Logs a reading as the next row: its ID is the row count taken just before its insert
    // (the reading's own ID is not used). The reading waits in memory instead (Held) while
    // writes are held, or when another connection keeps the log's write lock for longer than
    // LockWaitMs; it is written later, in order and before any later reading: by the next
    // AppendReadings (a few at each), ReleaseWrites or Checkpoint (not CheckpointIfDue).
    // Failed when it could not be written, when readings that had waited were lost, or when
    // more than MaxWaiting wait (the oldest is then given up).
    Logged AppendReading(TDrenavo reading, const QDateTime& at);
    static constexpr int LockWaitMs = 20;
    static constexpr std::size_t MaxWaiting = 36000; // two hours at a 200 ms poll
    // For a change that another connection of this program makes to the log (the records
    // window's Clear): its write lock may be held for a second or more on a long log, and the
    // poll's readings must not wait for it here meanwhile.
    void HoldWrites();
    // Ends the hold and writes what waited. True when nothing is left waiting.
    bool ReleaseWrites();
    bool WritesHeld() const { return held_; }

    // Writes the readings that waited, then copies every row logged so far into the log file
    // itself, so that a copy of that file alone holds them. The copy takes milliseconds and
    // never waits for another reader of the log. True when the file holds every row.
    bool Checkpoint();
    // The copy alone, when the last one is CheckpointPeriodSecs old or older; for a clock
    // that ticks while readings are logged.
    void CheckpointIfDue();
    static constexpr int CheckpointPeriodSecs = 30;

    // The folder whose Table/Drenavo.mdb is used; empty (the default) means the folder of the
    // running executable. For tests and tools.
    static void SetDatabaseFolder(const QString& folder);
    // A log file named on the command line (--db); empty (the default) means the log named by
    // the setting database/path (environment DRENAVO_DB), else the usual place.
    static void SetDatabaseFile(const QString& path);
    static QString DatabasePath();
    // Points a connection of its own at the same log with the same password, e.g. for a worker
    // thread that reads the log beside the one that writes it. Does not connect.
    static void ConfigureConnection(TADOConnection& connection);

private:
    // The log in use and why it failed, for the details behind a box.
    QString ProblemDetails(const QString& reason) const;
    // Connects anew when the log file at the path is no longer the one open. Raises.
    void FollowLogFile();
    enum class Insert { Done, Locked, Failed };
    Insert TryInsert(const TDrenavo& reading, const QDateTime& at);
    Insert WriteNext(TDrenavo reading, const QDateTime& at);
    // Writes the readings that waited, oldest first, up to the first that is not written and
    // at most `most` of them. Done when it met no failure and no lock.
    Insert WriteWaiting(std::size_t most = SIZE_MAX);
    static constexpr std::size_t CatchUpPerReading = 3;
    // False when that gave up the oldest waiting reading.
    bool KeepWaiting(TDrenavo reading, const QDateTime& at);
    bool CheckpointFile();

    struct Waiting {
        TDrenavo reading;
        QDateTime at;
    };

    std::unique_ptr<TRowCounter> counter_;
    QString logPath_;
    QString connectError_;
    bool countFailed_ = false;
    QDateTime lastCheckpoint_;
    bool held_ = false;
    std::deque<Waiting> waiting_;
};

extern TDataModdulADO* DataModdulADO;
