/*
 * Creates a log through the program's own store calls, then opens it with the same password and
 * fills it in one recursive insert.
 */
#include "FilledLog.h"

#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/LogFile.h"

namespace benchsupport {

void MakeFilledLog(const QString& path, int rows, const QString& values) {
    if (store::CreateLogFile(path, store::LogPassword()).outcome == store::NewLog::Failed)
        qFatal("cannot make the log %s", qPrintable(path));
    TADOConnection connection;
    connection.SetConnectionString(TADOConnection::ConnectionStringFor(path));
    connection.SetPassword(store::LogPassword());
    TADOQuery fill;
    fill.SetConnection(&connection);
    // `values` is pasted into the SQL as text, so it must give four expressions, in the column
    // order listed after ID.
    fill.SetSQL(
        QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n "
                       "where i < ?) insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) "
                       "select i, %1 from n")
            .arg(values));
    // The count starts at 0 and stops at rows - 1, so rows 3 gives the parameter 2 and the IDs 0,
    // 1 and 2.
    fill.SetParameter(0, rows - 1);
    fill.ExecSQL();
}

} // namespace benchsupport
