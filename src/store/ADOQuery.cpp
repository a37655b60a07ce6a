/*
 * Builds a statement's text from lines, keeps positional and named parameter values, and binds
 * them to the prepared statement, both when Open reads rows through the BindParameters override
 * and when ExecSQL runs a statement. Every change of the text closes the query and drops all
 * values, so parameters are set after the text.
 */
#include "store/ADOQuery.h"

#include "store/DatabaseError.h"
#include "store/Statement.h"

#include <sqlite3.h>

TADOQuery::TADOQuery(QObject* owner) : TCustomADODataSet(owner) {}

void TADOQuery::ClearSQL() {
    Close();
    sql_.clear();
    ClearParameters();
}

void TADOQuery::AddSQL(const QString& line) {
    Close();
    sql_.append(line);
    ClearParameters();
}

void TADOQuery::SetSQL(const QString& text) {
    ClearSQL();
    if (!text.isEmpty()) sql_.append(text);
}

void TADOQuery::SetParameter(int index, const QVariant& value) {
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Parameter index %1 is out of range").arg(index));
    // Grows with unset slots: setting index 2 first gives three slots with only the third marked
    // set, and unset slots are not bound.
    while (positional_.size() <= index) {
        positional_.append(QVariant());
        positionalSet_.append(false);
    }
    positional_[index] = value;
    positionalSet_[index] = true;
}

void TADOQuery::SetParameter(const QString& name, const QVariant& value) {
    for (auto& entry : named_) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    named_.append({name, value});
}

void TADOQuery::ClearParameters() {
    positional_.clear();
    positionalSet_.clear();
    named_.clear();
}

void TADOQuery::BindParameters(TStatement& statement) const {
    for (qsizetype i = 0; i < positional_.size(); ++i)
        if (positionalSet_[i]) statement.Bind(int(i) + 1, positional_[i]);
    for (const auto& [name, value] : named_) {
        int index = 0;
        if (name.startsWith(u':') || name.startsWith(u'@') || name.startsWith(u'$')) {
            index = statement.ParameterIndex(name.toUtf8());
        } else {
            // A bare name tries ":", then "@", then "$"; the first sign the statement knows wins,
            // and 0 means none matched.
            for (const char* sign : {":", "@", "$"})
                if (index == 0) index = statement.ParameterIndex(sign + name.toUtf8());
        }
        if (index == 0) throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
        statement.Bind(index, value);
    }
}

int TADOQuery::ExecSQL() {
    Close();
    sqlite3* db = ConnectedHandle();
    TStatement statement(db, SQL());
    BindParameters(statement);
    // Rows a statement gives are stepped through and discarded.
    while (statement.Step()) {
    }
    // A statement with result columns reports 0, not the change count left by an earlier write.
    rowsAffected_ = statement.ColumnCount() == 0 ? sqlite3_changes(db) : 0;
    return rowsAffected_;
}
