#pragma once

#include "store/RecordBuffer.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

struct sqlite3;
class TADOConnection;
class TStatement;

// What a table and a query share: the bound connection and an open result set held in
// memory, with an exact record count, a current record and access to its fields. Using a
// data set while its connection is closed opens the connection first; a failure there is the
// failure of the operation.
class TCustomADODataSet : public QObject {
    Q_OBJECT

public:
    explicit TCustomADODataSet(QObject* owner = nullptr);
    ~TCustomADODataSet() override;

    TADOConnection* Connection() const { return connection_; }
    // Closes the data set when the connection changes.
    void SetConnection(TADOConnection* connection);

    // Runs the data set's statement and reads all of its rows; the first record is current.
    // Raises EDatabaseError; the data set stays closed then.
    void Open();
    void Close();
    bool Active() const { return active_; }
    void SetActive(bool on) { on ? Open() : Close(); }

    int RecordCount() const { return records_.RowCount(); }
    bool IsEmpty() const { return RecordCount() == 0; }
    // The current record counted from 1; 0 when there is none.
    int RecNo() const { return IsEmpty() ? 0 : cursor_ + 1; }
    void SetRecNo(int recNo);
    // Set when Next was asked for at the last record (or the set is empty); the last record
    // stays current.
    bool Eof() const { return eof_; }
    // Set when Prior was asked for at the first record, and right after Open and First.
    bool Bof() const { return bof_; }
    void First();
    void Next();
    void Prior();
    void Last();

    int FieldCount() const { return records_.ColumnCount(); }
    QStringList FieldNames() const { return records_.Columns(); }
    // Case-insensitive; -1 when there is no such field.
    int FieldIndex(const QString& name) const { return records_.ColumnIndex(name); }
    // Fields of the current record. Raise EDatabaseError for an unknown name or index; an
    // empty set gives invalid values.
    QVariant FieldByName(const QString& name) const;
    QVariant Field(int index) const;
    // Any record without moving the current one, for views that draw many rows (0-based row).
    QVariant Value(int row, int column) const { return records_.Value(row, column); }

protected:
    // The text of the statement whose rows Open reads.
    virtual QString SelectText() const = 0;
    // Binds the data set's parameter values to a prepared statement.
    virtual void BindParameters(TStatement& statement) const;
    // The connection's handle, connecting first when needed. Raises EDatabaseError.
    sqlite3* ConnectedHandle();

private:
    friend class TADOConnection;

    TADOConnection* connection_ = nullptr;
    TRecordBuffer records_;
    bool active_ = false;
    int cursor_ = 0;
    bool eof_ = true;
    bool bof_ = true;
};
