#include "DataModdulADO.h"

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ADOTable.h"
#include "Clock.h"
#include "DateTimeText.h"
#include "ErrorReport.h"
#include "MessageBoxes.h"
#include "RowCounter.h"
#include "Settings.h"

#include <QCoreApplication>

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

} // namespace

TDataModdulADO::TDataModdulADO(QObject* owner)
    : QObject(owner), ADOConnection1(new TADOConnection(this)), ADOTableCfg(new TADOTable(this)),
      ADOQuery1(new TADOQuery(this)),
      counter_(std::make_unique<TRowCounter>(ADOConnection1, QStringLiteral("Drenavo"))) {
    // Bound from the start, so that the query can log even when DataModuleCreate stops early.
    ADOTableCfg->SetConnection(ADOConnection1);
    ADOQuery1->SetConnection(ADOConnection1);
    try {
        DataModuleCreate();
    } catch (const std::exception& error) {
        platform::HandleException(error);
    }
}

TDataModdulADO::~TDataModdulADO() = default;

void TDataModdulADO::SetDatabaseFolder(const QString& folder) {
    DatabaseFolder() = folder;
}

void TDataModdulADO::SetDatabaseFile(const QString& path) {
    DatabaseFile() = path;
}

QString TDataModdulADO::DatabasePath() {
    if (!DatabaseFile().isEmpty()) return DatabaseFile();
    const QString folder =
        DatabaseFolder().isEmpty() ? QCoreApplication::applicationDirPath() : DatabaseFolder();
    return folder + QStringLiteral("/Table/Drenavo.mdb");
}

void TDataModdulADO::ConfigureConnection(TADOConnection& connection) {
    connection.SetConnectionString(TADOConnection::ConnectionStringFor(DatabasePath()));
    connection.SetPassword(platform::ReadSetting(QStringLiteral("database/password"),
                                                 "DRENAVO_DB_PASSWORD", QStringLiteral("quilt")));
    connection.SetLoginPrompt(false);
}

bool TDataModdulADO::ConnectDatabase() {
    try {
        ConfigureConnection(*ADOConnection1);
        ADOConnection1->SetConnected(true);
        return ADOConnection1->Connected();
    } catch (const std::exception&) {
        return false;
    }
}

void TDataModdulADO::DataModuleCreate() {
    if (!ConnectDatabase())
        platform::ShowPlainMessage(QStringLiteral("connection database failed!"));
    ADOTableCfg->SetConnection(ADOConnection1);
    ADOTableCfg->SetTableName(QStringLiteral("PowerCfg"));
    ADOTableCfg->Open();
    ADOQuery1->SetConnection(ADOConnection1);
}

int TDataModdulADO::ReadingCount() {
    try {
        return int(counter_->Count());
    } catch (const std::exception&) {
        return 0;
    }
}

bool TDataModdulADO::InsertReading(const TDrenavo& reading) {
    const QString testDate = platform::DateTimeText(platform::Now());
    try {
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
        return true;
    } catch (const std::exception&) {
        ADOQuery1->Close();
        return false;
    }
}
