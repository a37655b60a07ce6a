#pragma once

#include "store/Drenavo.h"
#include "store/LogCheck.h"
#include "store/OpenProblem.h"
#include "store/WaitFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class TADOConnection;
class TADOQuery;
class TADOTable;
class TRowCounter;

namespace store {
// A write that goes into the log together with a reading's row, in the same transaction: the
// rows other tables of the log keep about that reading (the lab's outbox). Runs on the store's
// own connection inside the transaction; raises EDatabaseError to have the whole of it undone.
using AlongWrite = std::function<void(TADOConnection&)>;
} // namespace store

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
    // Runs DataModuleCreate; what went wrong is kept (OpenProblems) for the front end to tell,
    // and construction completes all the same.
    explicit TDataModdulADO(QObject* owner = nullptr);

    // What went wrong while it opened, in order; empty when the log and its configuration table
    // opened. The window tells them with the designed boxes (store::TellOpenProblems).
    const QList<store::OpenProblem>& OpenProblems() const { return problems_; }
    ~TDataModdulADO() override;

    TADOConnection* ADOConnection1;
    TADOTable* ADOTableCfg;
    TADOQuery* ADOQuery1;

    // Connects to the database file, first making it where the program keeps its log in the
    // user's data folder and there is none yet; false on any error, nothing shown.
    bool ConnectDatabase();
    // Connects (a failure is kept in OpenProblems) and opens the configuration table; an error
    // opening the table is raised to the caller.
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
    // Logs a reading as the next row. Its ID is the number of rows before it, taken inside the
    // insert's own write transaction, so two programs logging into one log never share an ID
    // (the reading's own ID is not used); it comes from the table's last row, never from a
    // count, so it costs the same on a log of any length.
    //
    // The reading waits in memory instead (Held) while writes are held, while another
    // connection keeps the log's write lock for longer than LockWaitMs, or while the disk is
    // full; it is written later, in order and before any later reading: by the next
    // AppendReadings (a few at each), ReleaseWrites or Checkpoint (not CheckpointIfDue).
    // Failed when it could not be written, when readings that had waited were lost, when more
    // than MaxWaiting wait (the oldest is then given up), or when the log is damaged.
    // LogProblem() then says why.
    //
    // `along` goes into the log in the same transaction as the row: both are written, or
    // neither; while the reading waits, so do they.
    Logged AppendReading(TDrenavo reading, const QDateTime& at,
                         QList<store::AlongWrite> along = {});
    // Writes that belong to no reading (a run begun or ended, an event), in order with the
    // readings: while readings wait they go with the last of them, else in a transaction of
    // their own; while the log is locked, held or full they wait for the next write. Written
    // when they are in the log, Held while they wait, Failed when the log cannot take them
    // (they are given up then, as a reading would be). Leaves LogProblem() as it was.
    Logged WriteAlong(store::AlongWrite along);
    static constexpr int LockWaitMs = 20;
    // How long readings wait after the log was found overwritten in place before they go into
    // the file now there (when it is a log with this password): long enough for the note.
    static constexpr int OverwriteWaitMs = 2000;
    static constexpr std::size_t MaxWaiting = 36000; // two hours at a 200 ms poll
    // Why the last reading was held or not logged, for the operator; empty after a reading was
    // written.
    QString LogProblem() const { return problem_; }
    // The log was found damaged (at connect, by the look through it that connecting starts or
    // the one after a checkpoint, or by a write).
    // Nothing more is written to it until another file takes its place. LogDamage() says what
    // was found.
    bool LogDamaged() const { return !damage_.isEmpty(); }
    QString LogDamage() const { return damage_; }
    // For a change that another connection of this program makes to the log (the records
    // window's Clear): its write lock may be held for a second or more on a long log, and the
    // poll's readings must not wait for it here meanwhile.
    void HoldWrites();
    // Ends the hold and writes what waited. True when nothing is left waiting.
    bool ReleaseWrites();
    bool WritesHeld() const { return held_; }
    std::size_t WaitingCount() const { return waiting_.size(); }
    // Writes along no reading wait for the log (WriteAlong).
    bool AlongWaiting() const { return !pendingAlong_.isEmpty(); }
    // How long the oldest waiting reading has waited (monotonic ms); 0 when none waits.
    qint64 LongestWaitMs() const;
    // Readings handed to AppendReading that are neither in the log nor waiting: not written at
    // all (no log at its place, a damaged log), or given up while they waited.
    std::size_t GivenUpCount() const { return givenUp_; }
    // What would be lost if the program ended now.
    std::size_t UnwrittenCount() const { return givenUp_ + waiting_.size(); }
    // Why they are not written: the reason readings wait, else the last reason one was given up;
    // for readings still waiting, where they are kept for the next start.
    QString UnwrittenWhy() const;
    // The side file that keeps the waiting readings on disk (see store::WaitFile); empty when
    // there is none (it could not be made: WaitFileProblem says why).
    QString WaitFilePath() const { return waitFile_.IsOpen() ? waitFile_.Path() : QString(); }
    QString WaitFileProblem() const { return waitFileProblem_; }
    // Readings that an earlier program left in its side file and this one wrote into the log at
    // its start.
    int ReadingsTakenOver() const { return takenOver_; }
    // What kept such readings from going in (a side file that does not open with the log's
    // password, a log that could not take them); they stay for the next start. Empty when none.
    QString LeftoverProblem() const { return leftoverProblem_; }
    // "12 readings not written (the disk is full)", for the end's message.
    static QString UnwrittenText(std::size_t count, const QString& why);

    // Writes at most `most` waiting readings, oldest first, once; for a clock that ticks while
    // no reading comes (after "Load OFF", a silent line). Returns how many still wait.
    std::size_t CatchUp(std::size_t most);
    // Writes what waits, oldest first, trying again while the log stays locked or the disk
    // full, until `deadline`; a hold (HoldWrites) ends, its lock is waited for as any other.
    // Returns how many still wait.
    std::size_t WriteWaitingUntil(const QDeadlineTimer& deadline);
    // The end of logging: what waits is written within EndWaitMs, and the rows are copied
    // into the log file. Returns UnwrittenCount(); LogProblem() says why when it is not 0.
    std::size_t FinishWrites();
    // How long the end waits for readings still waiting: the setting database/end_wait_s
    // (environment DRENAVO_END_WAIT_S), 10 s unless set; 0 does not wait.
    static int EndWaitMs();

    // Writes the readings that waited, then copies every row logged so far into the log file
    // itself, so that a copy of that file alone holds them. The copy takes milliseconds and
    // never waits for another program reading the log; this module's own look through the log
    // is cut short for it (waited for CheckLetGoMs at most). True when the file holds every
    // row.
    bool Checkpoint();
    // The copy alone, when the last copy is CheckpointPeriodSecs old or older; for a clock that
    // ticks while readings are logged. Then the whole log is looked through for damage on a
    // thread of its own, unless a look is still under way; what it finds stops the logging
    // (LogDamaged) as soon as the event loop delivers it.
    void CheckpointIfDue();
    static constexpr int CheckpointPeriodSecs = 30;
    // A look through the log is under way on its own thread.
    bool Checking() const;

    // The folder whose Table/Drenavo.mdb is used; empty (the default) means the folder of the
    // running executable. For tests and tools.
    static void SetDatabaseFolder(const QString& folder);
    // A log file named on the command line (--db); empty (the default) means the log named by
    // the setting database/path (environment DRENAVO_DB), else the usual place.
    static void SetDatabaseFile(const QString& path);
    // Whether a long log is looked through beside the work once it is connected (the default;
    // see CheckConnectedLog). Off for a program that only reads the log: its reads meet any
    // damage they need to know of, and the look would only double their work.
    static void SetLookBeside(bool on);
    static QString DatabasePath();
    // Points a connection of its own at the same log with the same password, e.g. for a worker
    // thread that reads the log beside the one that writes it. Does not connect.
    static void ConfigureConnection(TADOConnection& connection);

private:
    // The log in use and why it failed, for the details behind a box.
    QString ProblemDetails(const QString& reason) const;
    // Connects anew when the log file at the path is no longer the one open, and looks a newly
    // connected log through for damage. Raises.
    void FollowLogFile();
    void CheckConnectedLog();
    // Lets go of the log when another file was copied over it in place (never writing into
    // it), and notes when.
    void NoticeOverwrite();
    QString OverwrittenText() const;
    void TakeVerdict(const store::CheckVerdict& verdict, quint64 session);
    void NoteDamage(const QString& what);
    enum class Insert { Done, Wait, Failed };
    Insert TryInsert(const TDrenavo& reading, const QDateTime& at);
    Insert WriteNext(const TDrenavo& reading, const QDateTime& at,
                     const QList<store::AlongWrite>& along = {});
    // The reading (when given) and `along` in one write transaction; no reading and nothing
    // along: nothing to do.
    Insert RunTransaction(const TDrenavo* reading, const QDateTime& at,
                          const QList<store::AlongWrite>& along);
    // Writes that wait for no reading (pendingAlong_), alone. Done when none are left.
    Insert WritePendingAlong();
    // One insert of a reading's values into the log as it stands (followed to its file, not
    // damaged).
    Insert RunInsert(const QString& sql, const QVariantList& values);
    // Why nothing can be written now (the log not followed to its file, or damaged); nothing
    // when it can.
    std::optional<Insert> NotWritable();
    // One statement of ADOQuery1 with its parameters. Raises.
    void ExecQuery(const QString& sql, const QVariantList& values);
    Insert Failure(const std::exception& error);
    // Writes the readings that waited, oldest first, up to the first that is not written and
    // at most `most` of them. Done when it met no failure and nothing to wait for.
    Insert WriteWaiting(std::size_t most = SIZE_MAX);
    static constexpr std::size_t CatchUpPerReading = 3;
    // False when that gave up the oldest waiting reading.
    bool KeepWaiting(TDrenavo reading, const QDateTime& at, QList<store::AlongWrite> along);
    bool CopyIntoFile();
    void StartCheck();
    // How long a checkpoint that must hold every row waits for a cut-short look through the
    // log to let go of it.
    static constexpr int CheckLetGoMs = 200;
    // The same at the end of this module.
    static constexpr int CheckEndMs = 2000;

    struct Waiting {
        TDrenavo reading;
        QDateTime at;
        qint64 sinceMs;                 // monotonic, when it began to wait
        QList<store::AlongWrite> along; // written with it
    };
    void GiveUpWaiting();

    std::unique_ptr<TRowCounter> counter_;
    store::TLogCheck* check_;
    QString logPath_;
    QString connectError_;
    bool countFailed_ = false;
    QDateTime lastCheckpoint_;
    bool held_ = false;
    std::deque<Waiting> waiting_;
    // Writes along no reading that could not be written yet (a lock, a hold, a full disk): they
    // go before the next reading's row, in its transaction.
    QList<store::AlongWrite> pendingAlong_;
    QString problem_;
    QString damage_;
    // Writes the readings other programs left in side files into the log, then makes this
    // one's own side file.
    void TakeOverLeftovers();
    void OpenWaitFile();
    void ClearWaitFileIfDone();
    store::WaitFile waitFile_;
    QString waitFileProblem_;
    int takenOver_ = 0;
    QString leftoverProblem_;
    bool finished_ = false;
    bool overwritten_ = false;
    qint64 overwrittenAtMs_ = 0;
    std::size_t givenUp_ = 0;
    QString givenUpWhy_;
    quint64 checkedSession_ = 0;
    QList<store::OpenProblem> problems_;
};

extern TDataModdulADO* DataModdulADO;
