#pragma once

#include "store/CustomADODataSet.h"

#include <QHash>
#include <QList>

// One SQL statement with parameter values. Values are bound, never pasted into the text:
// positional ("?", counted from 0 here) or named (":Name", "@Name" or "$Name" in the text,
// given here with or without the sign). Open reads the rows of a statement that gives a result
// set; ExecSQL runs one that does not.
class TADOQuery : public TCustomADODataSet {
    Q_OBJECT

public:
    explicit TADOQuery(QObject* owner = nullptr);

    QString SQL() const { return sql_.join(u'\n'); }
    // Changing the text closes the query and forgets the parameter values.
    void ClearSQL();
    void AddSQL(const QString& line);
    void SetSQL(const QString& text);

    void SetParameter(int index, const QVariant& value);
    void SetParameter(const QString& name, const QVariant& value);
    void ClearParameters();

    // Runs the statement and gives the number of rows it changed. Raises EDatabaseError.
    int ExecSQL();
    int RowsAffected() const { return rowsAffected_; }

protected:
    QString SelectText() const override { return SQL(); }
    void BindParameters(TStatement& statement) const override;

private:
    QStringList sql_;
    QList<QVariant> positional_;
    QList<bool> positionalSet_;
    QList<std::pair<QString, QVariant>> named_;
    int rowsAffected_ = 0;
};
