/*
 * Reads every row of the table named by TableName, building the select text from that name.
 */
#include "store/ADOTable.h"

#include "store/DatabaseError.h"

TADOTable::TADOTable(QObject* owner) : TCustomADODataSet(owner) {}

void TADOTable::SetTableName(const QString& name) {
    if (name == tableName_) return;
    Close();
    tableName_ = name;
}

QString TADOTable::SelectText() const {
    if (tableName_.isEmpty()) throw EDatabaseError(QStringLiteral("Missing TableName"));
    QString quoted = tableName_;
    // Doubled quotes keep a name such as a"b one identifier: select * from "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return QStringLiteral("select * from \"") + quoted + u'"';
}
