/*
 * Each object makes a log with mkdb in its own temporary folder, points the data module at that
 * folder and creates the global DataModdulADO. The destructor deletes the module and then clears
 * the folder setting. Exec and Log both go through that module's connection.
 */
#include "TempLog.h"

#include "StoreTestSupport.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

TempLog::TempLog() {
    ready_ = dir_.isValid() && storetest::MakeDatabase(dir_.filePath("Table/Drenavo.mdb"));
    // This runs even when mkdb failed; IsReady tells the test.
    TDataModdulADO::SetDatabaseFolder(dir_.path());
    DataModdulADO = new TDataModdulADO;
}

TempLog::~TempLog() {
    delete DataModdulADO;
    DataModdulADO = nullptr;
    TDataModdulADO::SetDatabaseFolder(QString());
}

void TempLog::Exec(const QString& sql, const QVariantList& values) const {
    TADOQuery query;
    query.SetConnection(DataModdulADO->ADOConnection1);
    query.SetSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        query.SetParameter(i, values[i]);
    query.ExecSQL();
}

void TempLog::Log(int id, const QString& voltage) const {
    Exec(QStringLiteral("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)"),
         {QString::number(id), voltage, QStringLiteral("1.00"), QStringLiteral(" 12.00"),
          QStringLiteral("3/7/26 2:05:09 PM")});
}
