#pragma once

#include "store/CustomADODataSet.h"

// All rows of one table. Opening a table that does not exist raises the database's error,
// e.g. "no such table: PowerCfg".
class TADOTable : public TCustomADODataSet {
    Q_OBJECT

public:
    explicit TADOTable(QObject* owner = nullptr);

    QString TableName() const { return tableName_; }
    // Closes the table when the name changes.
    void SetTableName(const QString& name);

protected:
    QString SelectText() const override;

private:
    QString tableName_;
};
