#include "DataModdulADO.h"

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ADOTable.h"
#include "Clock.h"
#include "DatabaseError.h"
#include "DateTimeText.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "LogFile.h"
#include "LogPlace.h"
#include "MessageBoxes.h"
#include "RowCounter.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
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

const QString kInsertReading =
    QStringLiteral("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)");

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
      counter_(std::make_unique<TRowCounter>(ADOConnection1, QStringLiteral("Drenavo"))) {
    // Bound from the start, so that the query can log even when DataModuleCreate stops early.
    ADOTableCfg->SetConnection(ADOConnection1);
    ADOQuery1->SetConnection(ADOConnection1);
    lastCheckpoint_ = platform::Now();
    try {
        DataModuleCreate();
    } catch (const std::exception& error) {
        platform::ShowErrorReport(ErrorText(error), ProblemDetails(ErrorText(error)));
    }
}

TDataModdulADO::~TDataModdulADO() {
    ReleaseWrites();
}

void TDataModdulADO::SetDatabaseFolder(const QString& folder) {
    DatabaseFolder() = folder;
}

void TDataModdulADO::SetDatabaseFile(const QString& path) {
    DatabaseFile() = path;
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
    if (!ConnectDatabase())
        platform::ShowPlainMessage(QStringLiteral("connection database failed!"),
                                   ProblemDetails(connectError_));
    ADOTableCfg->SetConnection(ADOConnection1);
    ADOTableCfg->SetTableName(QStringLiteral("PowerCfg"));
    ADOTableCfg->Open();
    ADOQuery1->SetConnection(ADOConnection1);
}

void TDataModdulADO::FollowLogFile() {
    if (ADOConnection1->Stale()) ADOConnection1->Reconnect();
}

int TDataModdulADO::ReadingCount() {
    try {
        FollowLogFile();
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

TDataModdulADO::Insert TDataModdulADO::TryInsert(const TDrenavo& reading, const QDateTime& at) {
    const QString testDate = platform::DateTimeText(at);
    if (countFailed_) return Insert::Failed;
    try {
        FollowLogFile();
        ADOQuery1->Close();
        ADOQuery1->ClearSQL();
        ADOQuery1->AddSQL(kInsertReading);
        ADOQuery1->SetParameter(0, QString::number(reading.ID));
        ADOQuery1->SetParameter(1, reading.VolVal);
        ADOQuery1->SetParameter(2, reading.CurVal);
        ADOQuery1->SetParameter(3, reading.PowVal);
        ADOQuery1->SetParameter(4, testDate);
        ADOQuery1->ExecSQL();
        counter_->NoteOwnInsert();
        ADOQuery1->Close();
        return Insert::Done;
    } catch (const EDatabaseError& error) {
        ADOQuery1->Close();
        const int code = error.Code() & 0xff;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED ? Insert::Locked : Insert::Failed;
    } catch (const std::exception&) {
        ADOQuery1->Close();
        return Insert::Failed;
    }
}

TDataModdulADO::Insert TDataModdulADO::WriteNext(TDrenavo reading, const QDateTime& at) {
    // The poll's inserts wait only briefly for another connection's write lock; a reading that
    // still finds it taken waits in memory for the next try instead of holding up the poll.
    const int usualWait = ADOConnection1->BusyTimeout();
    ADOConnection1->SetBusyTimeout(LockWaitMs);
    const auto restore = qScopeGuard([&] { ADOConnection1->SetBusyTimeout(usualWait); });
    reading.ID = ReadingCount();
    return TryInsert(reading, at);
}

TDataModdulADO::Insert TDataModdulADO::WriteWaiting(std::size_t most) {
    for (; most > 0 && !waiting_.empty(); --most) {
        const Insert outcome = WriteNext(waiting_.front().reading, waiting_.front().at);
        if (outcome != Insert::Done) return outcome;
        waiting_.pop_front();
    }
    return Insert::Done;
}

bool TDataModdulADO::KeepWaiting(TDrenavo reading, const QDateTime& at) {
    waiting_.push_back({std::move(reading), at});
    if (waiting_.size() <= MaxWaiting) return true;
    waiting_.pop_front();
    return false;
}

TDataModdulADO::Logged TDataModdulADO::AppendReading(TDrenavo reading, const QDateTime& at) {
    if (held_) return KeepWaiting(std::move(reading), at) ? Logged::Held : Logged::Failed;
    // Each commit is synced; a long backlog is caught up a few rows per reading, so that no
    // reading takes much longer to handle than usual.
    const Insert earlier = WriteWaiting(CatchUpPerReading);
    if (earlier == Insert::Locked || (earlier == Insert::Done && !waiting_.empty()))
        return KeepWaiting(std::move(reading), at) ? Logged::Held : Logged::Failed;
    // Readings that could not be written for another reason than a lock are given up, so
    // that the log never takes a later reading before an earlier one.
    const bool lost = earlier == Insert::Failed;
    waiting_.clear();
    const Insert outcome = WriteNext(reading, at);
    if (outcome == Insert::Locked)
        return KeepWaiting(std::move(reading), at) && !lost ? Logged::Held : Logged::Failed;
    return outcome == Insert::Done && !lost ? Logged::Written : Logged::Failed;
}

void TDataModdulADO::HoldWrites() {
    held_ = true;
}

bool TDataModdulADO::ReleaseWrites() {
    held_ = false;
    return WriteWaiting() == Insert::Done;
}

bool TDataModdulADO::Checkpoint() {
    // Readings that waited for a lock are in the log before the file is brought up to date.
    if (!held_) WriteWaiting();
    return CheckpointFile();
}

bool TDataModdulADO::CheckpointFile() {
    lastCheckpoint_ = platform::Now();
    return ADOConnection1->Checkpoint();
}

void TDataModdulADO::CheckpointIfDue() {
    const QDateTime now = platform::Now();
    // A clock set back counts as due, so that it cannot put checkpoints off.
    if (now >= lastCheckpoint_ && lastCheckpoint_.secsTo(now) < CheckpointPeriodSecs) return;
    // Not the waiting readings: while readings come, they are caught up a few at a time.
    CheckpointFile();
}
