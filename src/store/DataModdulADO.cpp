#include "store/DataModdulADO.h"

#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/ErrorReport.h"
#include "platform/Exception.h"
#include "platform/MessageBoxes.h"
#include "platform/PathText.h"
#include "platform/Settings.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/ADOTable.h"
#include "store/DatabaseError.h"
#include "store/LogCheck.h"
#include "store/LogFile.h"
#include "store/LogPlace.h"
#include "store/RowCounter.h"
#include "store/Statement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
#include <utility>

TDataModdulADO* DataModdulADO = nullptr;

namespace {

QString& DatabaseFolder() {
    static QString folder;
    return folder;
}

QString& DatabaseFile() {
    static QString file;
    return file;
}

bool& LookBeside() {
    static bool on = true;
    return on;
}

const QString kInsertReading =
    QStringLiteral("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)");

// Page cache of the module's connection, in KiB.
constexpr int kCacheKiB = 256;

// A log up to this size is looked through for damage while it is connected (some tens of
// milliseconds); a longer one beside the work.
constexpr qint64 kLookAtOnceBytes = 4 << 20;

// The database numbers a table's rows 1, 2, ... in the order they are written, and from 1 again
// once the table is emptied, so the last row's number is the number of rows before the new one.
// Read inside the insert, which holds the log's write lock from its start: no other writer can
// come between the number and its row. The largest rowid is found in the table's b-tree
// directly, whatever its length.
const QString kAppendReading =
    QStringLiteral("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) "
                   "values((select ifnull(max(rowid), 0) from Drenavo),?,?,?,?)");

store::LogPlace ChosenLogPlace() {
    const QString named =
        !DatabaseFile().isEmpty()
            ? DatabaseFile()
            : platform::ReadSetting(QStringLiteral("database/path"), "DRENAVO_DB", QString());
    const QString folder =
        DatabaseFolder().isEmpty() ? QCoreApplication::applicationDirPath() : DatabaseFolder();
    return store::ChooseLogPlace(store::LookUpLogPlaceFacts(named, folder));
}

QString ErrorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

TDataModdulADO::TDataModdulADO(QObject* owner)
    : QObject(owner), ADOConnection1(new TADOConnection(this)), ADOTableCfg(new TADOTable(this)),
      ADOQuery1(new TADOQuery(this)),
      counter_(std::make_unique<TRowCounter>(ADOConnection1, QStringLiteral("Drenavo"))),
      check_(new store::TLogCheck(this)) {
    // Bound from the start, so that the query can log even when DataModuleCreate stops early.
    ADOTableCfg->SetConnection(ADOConnection1);
    ADOQuery1->SetConnection(ADOConnection1);
    connect(
        check_, &store::TLogCheck::Finished, this,
        [this](const store::CheckVerdict& verdict, quint64 session) {
            TakeVerdict(verdict, session);
        },
        Qt::QueuedConnection);
    lastCheckpoint_ = platform::Now();
    try {
        DataModuleCreate();
    } catch (const std::exception& error) {
        problems_.append({store::OpenProblem::Kind::ConfigTable, ErrorText(error),
                          ProblemDetails(ErrorText(error)), QString()});
    }
}

TDataModdulADO::~TDataModdulADO() {
    // A look through the log still running is cut short. Its connection is let go of before
    // this one closes, so that closing the last connection copies the rows into the file and
    // removes the -wal beside it; on a machine too busy for that, the -wal stays, which loses
    // nothing.
    check_->Interrupt();
    check_->WaitUntilIdle(CheckEndMs);
    delete check_;
    check_ = nullptr;
    // After FinishWrites has given its count, nothing more is written: what it counted as not
    // written stays so, kept in the side file for the next start.
    if (!finished_) ReleaseWrites();
    if (waiting_.empty()) waitFile_.Remove();
}

void TDataModdulADO::SetDatabaseFolder(const QString& folder) {
    DatabaseFolder() = folder;
}

void TDataModdulADO::SetDatabaseFile(const QString& path) {
    DatabaseFile() = path;
}

void TDataModdulADO::SetLookBeside(bool on) {
    LookBeside() = on;
}

QString TDataModdulADO::DatabasePath() {
    return ChosenLogPlace().path;
}

void TDataModdulADO::ConfigureConnection(TADOConnection& connection) {
    connection.SetConnectionString(TADOConnection::ConnectionStringFor(DatabasePath()));
    connection.SetPassword(store::LogPassword());
    connection.SetLoginPrompt(false);
}

bool TDataModdulADO::ConnectDatabase() {
    connectError_.clear();
    try {
        const store::LogPlace place = ChosenLogPlace();
        logPath_ = QFileInfo(place.path).absoluteFilePath();
        const QString password = store::LogPassword();
        ADOConnection1->SetConnectionString(TADOConnection::ConnectionStringFor(place.path));
        ADOConnection1->SetPassword(password);
        ADOConnection1->SetLoginPrompt(false);
        if (place.createIfMissing) {
            const store::NewLog made = store::CreateLogFile(place.path, password);
            if (made.outcome == store::NewLog::Failed) {
                connectError_ = made.error;
                return false;
            }
        }
        ADOConnection1->SetConnected(true);
        CheckConnectedLog();
        return ADOConnection1->Connected();
    } catch (const std::exception& error) {
        connectError_ = ErrorText(error);
        return false;
    }
}

QString TDataModdulADO::ProblemDetails(const QString& reason) const {
    QString text = QStringLiteral("Database file: ") + logPath_;
    if (!logPath_.isEmpty() && !QFileInfo::exists(logPath_)) text += QStringLiteral(" (not found)");
    if (!reason.isEmpty()) text += QStringLiteral("\nReason: ") + reason;
    return text;
}

void TDataModdulADO::DataModuleCreate() {
    if (!ConnectDatabase()) {
        const QString advice = store::OpenAdvice(logPath_, connectError_);
        problems_.append(
            {store::OpenProblem::Kind::CannotConnect, connectError_,
             ProblemDetails(connectError_) + (advice.isEmpty() ? QString() : u'\n' + advice),
             advice});
    }
    if (ADOConnection1->Connected() && !LogDamaged()) {
        TakeOverLeftovers();
        OpenWaitFile();
    }
    ADOTableCfg->SetConnection(ADOConnection1);
    ADOTableCfg->SetTableName(QStringLiteral("PowerCfg"));
    ADOTableCfg->Open();
    ADOQuery1->SetConnection(ADOConnection1);
}

void TDataModdulADO::TakeOverLeftovers() {
    QStringList files, errors;
    const QList<store::WaitingReading> left =
        store::WaitFile::ReadLeftovers(logPath_, store::LogPassword(), &files, &errors);
    leftoverProblem_ = errors.join(QStringLiteral("; "));
    if (left.isEmpty()) {
        store::WaitFile::RemoveLeftovers(files);
        return;
    }
    // All of them in one write, so that a failure leaves them all for the next start.
    bool begun = false;
    try {
        TStatement(ADOConnection1->Handle(), QStringLiteral("BEGIN IMMEDIATE")).Step();
        begun = true;
        for (const store::WaitingReading& r : left) {
            ExecQuery(kAppendReading, {r.volts, r.amps, r.watts, r.at});
            counter_->NoteOwnInsert();
        }
        TStatement(ADOConnection1->Handle(), QStringLiteral("COMMIT")).Step();
        takenOver_ += int(left.size());
        store::WaitFile::RemoveLeftovers(files);
    } catch (const std::exception& error) {
        // Left where they are, for the next start.
        ADOQuery1->Close();
        if (begun) sqlite3_exec(ADOConnection1->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        leftoverProblem_ = QStringLiteral("readings another program left in %1 could not be "
                                          "written into the log (%2); they stay there for the "
                                          "next start")
                               .arg(files.join(QStringLiteral(", ")), ErrorText(error));
    }
}

void TDataModdulADO::OpenWaitFile() {
    if (!waitFile_.Open(logPath_, store::LogPassword())) waitFileProblem_ = waitFile_.Error();
}

void TDataModdulADO::ClearWaitFileIfDone() {
    if (waiting_.empty()) waitFile_.Clear();
}

void TDataModdulADO::FollowLogFile() {
    NoticeOverwrite();
    if (overwritten_) {
        // Nothing goes into the file now at the path until it has been there OverwriteWaitMs;
        // meanwhile the readings wait, and say why.
        if (platform::MonotonicMs() - overwrittenAtMs_ < OverwriteWaitMs)
            throw EDatabaseError(OverwrittenText());
        try {
            ADOConnection1->SetConnected(true);
        } catch (const std::exception& error) {
            throw EDatabaseError(QStringLiteral("%1 (the file there now: %2)")
                                     .arg(OverwrittenText(), ErrorText(error)));
        }
        overwritten_ = false;
    }
    if (ADOConnection1->Stale()) ADOConnection1->Reconnect();
    ADOConnection1->SetConnected(true);
    // Whatever connected it (this module, or a query that found the connection closed), a log
    // is looked through once before it is written on.
    if (ADOConnection1->Session() != checkedSession_) CheckConnectedLog();
}

void TDataModdulADO::NoticeOverwrite() {
    if (!ADOConnection1->Connected() || !ADOConnection1->OverwrittenInPlace()) return;
    ADOConnection1->Abandon();
    overwritten_ = true;
    overwrittenAtMs_ = platform::MonotonicMs();
}

QString TDataModdulADO::OverwrittenText() const {
    return QStringLiteral("the log %1 was overwritten in place by another file; its rows not yet "
                          "in the old file are kept in %2")
        .arg(platform::QuotedPath(logPath_),
             platform::QuotedPath(logPath_ + QStringLiteral("-wal.overwritten")));
}

void TDataModdulADO::CheckConnectedLog() {
    if (!ADOConnection1->Connected()) return;
    checkedSession_ = ADOConnection1->Session();
    // Appending touches only the last pages of the table, and a look through the log reads
    // each page once: a small page cache serves both. The database's own default (2 MB) would
    // fill with the new pages of a run over its first hours, which showed as memory growing
    // while the log grew.
    try {
        TStatement(ADOConnection1->Handle(), QStringLiteral("PRAGMA cache_size=-%1").arg(kCacheKiB))
            .Step();
    } catch (const EDatabaseError&) {
        // Only the memory it saves is lost.
    }
    // A short log is looked through here, at once. Of a long one, whose look takes seconds,
    // only what the next writes go through is looked at here; the whole file beside the work,
    // on a thread of its own, whose verdict stops the logging as the periodic look's does.
    const bool whole = QFileInfo(ADOConnection1->DataSource()).size() <= kLookAtOnceBytes;
    const store::CheckVerdict verdict = whole ? store::CheckDatabase(ADOConnection1->Handle())
                                              : store::CheckWritePath(ADOConnection1->Handle());
    damage_.clear();
    if (verdict.kind == store::CheckVerdict::Damaged)
        NoteDamage(verdict.text);
    else if (!whole && LookBeside())
        StartCheck();
}

void TDataModdulADO::TakeVerdict(const store::CheckVerdict& verdict, quint64 session) {
    // A verdict about a file that has since been left behind says nothing of the one in use.
    if (session != ADOConnection1->Session() || !ADOConnection1->Connected()) return;
    if (verdict.kind == store::CheckVerdict::Damaged) NoteDamage(verdict.text);
}

void TDataModdulADO::NoteDamage(const QString& what) {
    damage_ = what.isEmpty() ? QStringLiteral("damaged") : what;
    problem_ = QStringLiteral("the log is damaged (%1)").arg(damage_);
    // They cannot go into this file, and the next sound log is numbered from its own rows.
    GiveUpWaiting();
}

bool TDataModdulADO::Checking() const {
    return check_ != nullptr && check_->Running();
}

int TDataModdulADO::ReadingCount() {
    try {
        FollowLogFile();
        // The count the log keeps is read without touching the rows: a log found damaged
        // gives no count at all.
        if (LogDamaged()) throw EDatabaseError(LogDamage());
        const int count = int(counter_->Count());
        countFailed_ = false;
        return count;
    } catch (const std::exception&) {
        // The 0 given out would become the next reading's ID.
        countFailed_ = true;
        return 0;
    }
}

bool TDataModdulADO::InsertReading(const TDrenavo& reading) {
    return InsertReading(reading, platform::Now());
}

bool TDataModdulADO::InsertReading(const TDrenavo& reading, const QDateTime& at) {
    return TryInsert(reading, at) == Insert::Done;
}

TDataModdulADO::Insert TDataModdulADO::Failure(const std::exception& error) {
    ADOQuery1->Close();
    const auto* database = dynamic_cast<const EDatabaseError*>(&error);
    const int code = database != nullptr ? database->Code() & 0xff : 0;
    // SQLite reports a write that found no room as SQLITE_FULL; a few other writes (the index
    // beside the log growing) report an I/O error and leave ENOSPC behind.
    const bool noRoom = code == SQLITE_FULL || (code == SQLITE_IOERR && errno == ENOSPC);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        problem_ = QStringLiteral("the log is locked by another program");
        return Insert::Wait;
    }
    if (noRoom) {
        problem_ = QStringLiteral("the disk is full");
        return Insert::Wait;
    }
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        NoteDamage(ErrorText(error));
        return Insert::Failed;
    }
    problem_ = ErrorText(error);
    return Insert::Failed;
}

TDataModdulADO::Insert TDataModdulADO::TryInsert(const TDrenavo& reading, const QDateTime& at) {
    if (countFailed_) return Insert::Failed;
    return RunInsert(kInsertReading, {QString::number(reading.ID), reading.VolVal, reading.CurVal,
                                      reading.PowVal, platform::DateTimeText(at)});
}

TDataModdulADO::Insert TDataModdulADO::WriteNext(const TDrenavo& reading, const QDateTime& at,
                                                 const QList<store::AlongWrite>& along) {
    // The poll's inserts wait only briefly for another connection's write lock; a reading that
    // still finds it taken waits in memory for the next try instead of holding up the poll.
    const int usualWait = ADOConnection1->BusyTimeout();
    ADOConnection1->SetBusyTimeout(LockWaitMs);
    const auto restore = qScopeGuard([&] { ADOConnection1->SetBusyTimeout(usualWait); });
    if (!along.isEmpty()) return RunTransaction(&reading, at, along);
    return RunInsert(kAppendReading,
                     {reading.VolVal, reading.CurVal, reading.PowVal, platform::DateTimeText(at)});
}

TDataModdulADO::Insert TDataModdulADO::RunTransaction(const TDrenavo* reading, const QDateTime& at,
                                                      const QList<store::AlongWrite>& along) {
    if (reading == nullptr && along.isEmpty()) return Insert::Done;
    if (const std::optional<Insert> why = NotWritable()) return *why;
    sqlite3* db = ADOConnection1->Handle();
    bool begun = false;
    try {
        errno = 0;
        const qint64 before = sqlite3_total_changes(db);
        TStatement(db, QStringLiteral("BEGIN IMMEDIATE")).Step();
        begun = true;
        if (reading != nullptr)
            ExecQuery(kAppendReading, {reading->VolVal, reading->CurVal, reading->PowVal,
                                       platform::DateTimeText(at)});
        for (const store::AlongWrite& write : along)
            write(*ADOConnection1);
        TStatement(db, QStringLiteral("COMMIT")).Step();
        begun = false;
        const qint64 changed = sqlite3_total_changes(db) - before;
        if (reading != nullptr)
            counter_->NoteOwnInsert(changed - 1);
        else
            counter_->NoteOtherChanges(changed);
        return Insert::Done;
    } catch (const std::exception& error) {
        if (begun || sqlite3_get_autocommit(db) == 0)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Failure(error);
    }
}

TDataModdulADO::Insert TDataModdulADO::WritePendingAlong() {
    if (pendingAlong_.isEmpty()) return Insert::Done;
    // Told through the readings' own state only: a write along none leaves it as it was.
    const QString problem = problem_;
    const int usualWait = ADOConnection1->BusyTimeout();
    ADOConnection1->SetBusyTimeout(LockWaitMs);
    const Insert outcome = RunTransaction(nullptr, QDateTime(), pendingAlong_);
    ADOConnection1->SetBusyTimeout(usualWait);
    problem_ = problem;
    // What the log refuses for good (damage, a broken statement) is given up, as a reading
    // would be; a lock or a full disk is waited out.
    if (outcome != Insert::Wait) pendingAlong_.clear();
    return outcome;
}

TDataModdulADO::Logged TDataModdulADO::WriteAlong(store::AlongWrite along) {
    if (finished_) return Logged::Failed;
    if (!waiting_.empty()) {
        waiting_.back().along.append(std::move(along));
        return Logged::Held;
    }
    pendingAlong_.append(std::move(along));
    if (held_) return Logged::Held;
    switch (WritePendingAlong()) {
    case Insert::Done:
        return Logged::Written;
    case Insert::Wait:
        return Logged::Held;
    case Insert::Failed:
        break;
    }
    return Logged::Failed;
}

std::optional<TDataModdulADO::Insert> TDataModdulADO::NotWritable() {
    try {
        FollowLogFile();
    } catch (const std::exception& error) {
        problem_ = ErrorText(error);
        // Readings wait for the file that took the log's place in place, as for a full disk.
        return overwritten_ ? Insert::Wait : Insert::Failed;
    }
    if (LogDamaged()) return Insert::Failed;
    return std::nullopt;
}

void TDataModdulADO::ExecQuery(const QString& sql, const QVariantList& values) {
    ADOQuery1->Close();
    ADOQuery1->ClearSQL();
    ADOQuery1->AddSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        ADOQuery1->SetParameter(i, values[i]);
    ADOQuery1->ExecSQL();
    ADOQuery1->Close();
}

TDataModdulADO::Insert TDataModdulADO::RunInsert(const QString& sql, const QVariantList& values) {
    if (const std::optional<Insert> why = NotWritable()) return *why;
    try {
        errno = 0;
        ExecQuery(sql, values);
        counter_->NoteOwnInsert();
        return Insert::Done;
    } catch (const std::exception& error) {
        return Failure(error);
    }
}

TDataModdulADO::Insert TDataModdulADO::WriteWaiting(std::size_t most) {
    const bool any = !waiting_.empty();
    for (; most > 0 && !waiting_.empty(); --most) {
        const Insert outcome =
            WriteNext(waiting_.front().reading, waiting_.front().at, waiting_.front().along);
        if (outcome != Insert::Done) return outcome;
        waiting_.pop_front();
        waitFile_.MarkOldestWritten();
    }
    // Every reading of the side file is in the log now.
    if (any) ClearWaitFileIfDone();
    if (waiting_.empty()) {
        const Insert along = WritePendingAlong();
        if (along == Insert::Wait) return along;
    }
    return Insert::Done;
}

void TDataModdulADO::GiveUpWaiting() {
    if (waiting_.empty()) return;
    givenUp_ += waiting_.size();
    givenUpWhy_ = problem_;
    // What went along them (a run, its events) is not the readings' to lose: tried again alone.
    QList<store::AlongWrite> along;
    for (Waiting& w : waiting_)
        along += std::move(w.along);
    pendingAlong_ = along + pendingAlong_;
    waiting_.clear();
    waitFile_.Clear();
}

QString TDataModdulADO::UnwrittenWhy() const {
    if (waiting_.empty()) return givenUpWhy_;
    if (waitFile_.IsOpen() && waitFile_.Count() >= int(waiting_.size()))
        return QStringLiteral("%1; they are kept in %2 and go into the log when it is next opened")
            .arg(problem_, platform::QuotedPath(waitFile_.Path()));
    return problem_;
}

QString TDataModdulADO::UnwrittenText(std::size_t count, const QString& why) {
    const QString readings = count == 1 ? QStringLiteral("1 reading not written")
                                        : QStringLiteral("%1 readings not written").arg(count);
    return why.isEmpty() ? readings : QStringLiteral("%1 (%2)").arg(readings, why);
}

bool TDataModdulADO::KeepWaiting(TDrenavo reading, const QDateTime& at,
                                 QList<store::AlongWrite> along) {
    if (waitFile_.IsOpen() && !waitFile_.Append({reading.VolVal, reading.CurVal, reading.PowVal,
                                                 platform::DateTimeText(at)}))
        waitFileProblem_ = QStringLiteral("the side file %1 is full or cannot be written")
                               .arg(platform::QuotedPath(waitFile_.Path()));
    // Writes along no reading that still wait go before this one's, in its transaction.
    waiting_.push_back({std::move(reading), at, platform::MonotonicMs(),
                        std::exchange(pendingAlong_, {}) + along});
    if (waiting_.size() <= MaxWaiting) return true;
    // The oldest reading is given up; what went along it goes with the next.
    waiting_[1].along = waiting_.front().along + waiting_[1].along;
    waiting_.pop_front();
    waitFile_.MarkOldestWritten(); // given up: counted, not written in later
    ++givenUp_;
    problem_ = QStringLiteral("more than %1 readings waited to be written; the oldest was given up")
                   .arg(MaxWaiting);
    givenUpWhy_ = problem_;
    return false;
}

TDataModdulADO::Logged TDataModdulADO::AppendReading(TDrenavo reading, const QDateTime& at,
                                                     QList<store::AlongWrite> along) {
    if (held_) {
        problem_ = QStringLiteral("the log is being changed");
        return KeepWaiting(std::move(reading), at, std::move(along)) ? Logged::Held
                                                                     : Logged::Failed;
    }
    // Each commit is synced; a long backlog is caught up a few rows per reading, so that no
    // reading takes much longer to handle than usual.
    const Insert earlier = WriteWaiting(CatchUpPerReading);
    if (earlier == Insert::Wait)
        return KeepWaiting(std::move(reading), at, std::move(along)) ? Logged::Held
                                                                     : Logged::Failed;
    if (earlier == Insert::Done && !waiting_.empty()) {
        problem_ = QStringLiteral("readings that waited are being written");
        return KeepWaiting(std::move(reading), at, std::move(along)) ? Logged::Held
                                                                     : Logged::Failed;
    }
    // Readings that could not be written for another reason than a lock or a full disk are
    // given up, so that the log never takes a later reading before an earlier one.
    const bool lost = earlier == Insert::Failed;
    const QString lostWhy = problem_;
    GiveUpWaiting();
    // Writes along no reading that wait (a lock, a hold) go first, in the same transaction.
    along = pendingAlong_ + along;
    pendingAlong_.clear();
    const Insert outcome = WriteNext(reading, at, along);
    if (outcome == Insert::Wait)
        return KeepWaiting(std::move(reading), at, std::move(along)) && !lost ? Logged::Held
                                                                              : Logged::Failed;
    if (outcome == Insert::Failed) {
        ++givenUp_;
        givenUpWhy_ = problem_;
        return Logged::Failed;
    }
    if (lost) {
        problem_ = QStringLiteral("readings that waited were lost (%1)").arg(lostWhy);
        return Logged::Failed;
    }
    problem_.clear();
    return Logged::Written;
}

qint64 TDataModdulADO::LongestWaitMs() const {
    if (waiting_.empty()) return 0;
    return std::max<qint64>(0, platform::MonotonicMs() - waiting_.front().sinceMs);
}

std::size_t TDataModdulADO::CatchUp(std::size_t most) {
    // What FinishWrites counted as not written stays so (in the side file for the next start).
    if (finished_) return waiting_.size();
    if (!held_ && (!waiting_.empty() || !pendingAlong_.isEmpty()) &&
        WriteWaiting(most) == Insert::Failed) {
        // As AppendReading does: never a later reading before an earlier one.
        const QString why = problem_;
        GiveUpWaiting();
        problem_ = QStringLiteral("readings that waited were lost (%1)").arg(why);
    }
    if (waiting_.empty() && problem_ == QStringLiteral("readings that waited are being written"))
        problem_.clear();
    return waiting_.size();
}

std::size_t TDataModdulADO::WriteWaitingUntil(const QDeadlineTimer& deadline) {
    // A lock or a full disk may let go at any moment: tried again every few tens of ms, and
    // once more at the deadline.
    constexpr int kRetryMs = 50;
    // The change that held them keeps the log's write lock while it runs; that is waited for
    // like any other lock.
    held_ = false;
    for (;;) {
        const bool last = deadline.hasExpired();
        if ((CatchUp(SIZE_MAX) == 0 && pendingAlong_.isEmpty()) || last) return waiting_.size();
        QThread::msleep(std::min<qint64>(kRetryMs, std::max<qint64>(1, deadline.remainingTime())));
    }
}

std::size_t TDataModdulADO::FinishWrites() {
    WriteWaitingUntil(QDeadlineTimer(EndWaitMs()));
    Checkpoint();
    finished_ = true;
    return UnwrittenCount();
}

int TDataModdulADO::EndWaitMs() {
    bool ok = false;
    const double seconds = platform::ReadSetting(QStringLiteral("database/end_wait_s"),
                                                 "DRENAVO_END_WAIT_S", QStringLiteral("10"))
                               .trimmed()
                               .toDouble(&ok);
    if (!ok || !(seconds >= 0)) return 10'000;
    return int(std::min(seconds, 3600.0) * 1000);
}

void TDataModdulADO::HoldWrites() {
    held_ = true;
}

bool TDataModdulADO::ReleaseWrites() {
    held_ = false;
    return WriteWaiting() == Insert::Done;
}

bool TDataModdulADO::Checkpoint() {
    // Readings that waited for a lock or for room are in the log before the file is brought up
    // to date.
    if (!held_) WriteWaiting();
    bool copied = CopyIntoFile();
    if (!copied && check_ != nullptr && check_->Running()) {
        // The look through the log keeps the rows written since it began out of the file. This
        // copy must hold them: the look is cut short (the next periodic copy starts another).
        check_->Interrupt();
        if (check_->WaitUntilIdle(CheckLetGoMs)) copied = CopyIntoFile();
    }
    return copied;
}

bool TDataModdulADO::CopyIntoFile() {
    lastCheckpoint_ = platform::Now();
    // A file overwritten in place must not get the old file's pages.
    NoticeOverwrite();
    // A damaged file is not written on, not even with rows it already holds in its -wal.
    if (LogDamaged() || !ADOConnection1->Connected()) return false;
    return ADOConnection1->Checkpoint();
}

void TDataModdulADO::StartCheck() {
    // A look still running (a very long log) is left to finish.
    if (check_ == nullptr || LogDamaged() || !ADOConnection1->Connected()) return;
    check_->Start(ADOConnection1->DataSource(), store::LogPassword(), ADOConnection1->Session());
}

void TDataModdulADO::CheckpointIfDue() {
    const QDateTime now = platform::Now();
    // A clock set back counts as due, so that it cannot put checkpoints off.
    if (now >= lastCheckpoint_ && lastCheckpoint_.secsTo(now) < CheckpointPeriodSecs) return;
    // Not the waiting readings: while readings come, they are caught up a few at a time. The
    // rows a look through the log still running keeps out of this copy go in with the next.
    CopyIntoFile();
    StartCheck();
}
