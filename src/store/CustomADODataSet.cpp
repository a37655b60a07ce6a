/*
 * Binds a data set to a connection through Attach and Detach, so the connection can close its
 * sets. Open prepares the subclass's SelectText, lets the subclass bind parameters, and loads
 * every row into the record buffer; cursor methods then move cursor_ and the eof_ and bof_ flags
 * over that buffer.
 */
#include "store/CustomADODataSet.h"

#include "store/ADOConnection.h"
#include "store/DatabaseError.h"
#include "store/Statement.h"

TCustomADODataSet::TCustomADODataSet(QObject* owner) : QObject(owner) {}

TCustomADODataSet::~TCustomADODataSet() {
    // Detaches so the connection keeps no pointer to a destroyed set.
    if (connection_ != nullptr) connection_->Detach(this);
}

void TCustomADODataSet::SetConnection(TADOConnection* connection) {
    if (connection == connection_) return;
    // Rows read through the old connection are dropped before the switch.
    Close();
    if (connection_ != nullptr) connection_->Detach(this);
    connection_ = connection;
    if (connection_ != nullptr) connection_->Attach(this);
}

sqlite3* TCustomADODataSet::ConnectedHandle() {
    if (connection_ == nullptr) throw EDatabaseError(QStringLiteral("Missing Connection"));
    // Connects when closed; a failed connect raises here and ends the calling operation.
    connection_->SetConnected(true);
    return connection_->Handle();
}

void TCustomADODataSet::Open() {
    if (active_) return;
    sqlite3* db = ConnectedHandle();
    TStatement statement(db, SelectText());
    // Checked before any binding or reading, so a statement without a result set is refused before
    // it runs.
    if (statement.ColumnCount() == 0)
        throw EDatabaseError(QStringLiteral("The statement does not return a result set"));
    BindParameters(statement);
    QStringList columns;
    for (int i = 0; i < statement.ColumnCount(); ++i)
        columns << statement.ColumnName(i);
    records_.Reset(columns);
    try {
        while (statement.Step())
            records_.AppendRow(statement.Handle());
    } catch (...) {
        // No partial rows stay behind, and active_ is set only once every row was read.
        records_.Clear();
        throw;
    }
    active_ = true;
    First();
}

void TCustomADODataSet::Close() {
    active_ = false;
    records_.Clear();
    cursor_ = 0;
    eof_ = bof_ = true;
}

void TCustomADODataSet::SetRecNo(int recNo) {
    if (IsEmpty()) return;
    // Clamped: with 5 records, SetRecNo(9) makes record 5 current and SetRecNo(0) record 1.
    cursor_ = qBound(0, recNo - 1, RecordCount() - 1);
    eof_ = bof_ = false;
}

void TCustomADODataSet::First() {
    cursor_ = 0;
    bof_ = true;
    eof_ = IsEmpty();
}

void TCustomADODataSet::Next() {
    if (cursor_ + 1 < RecordCount()) {
        ++cursor_;
        bof_ = false;
    } else {
        eof_ = true;
    }
}

void TCustomADODataSet::Prior() {
    if (cursor_ > 0) {
        --cursor_;
        eof_ = false;
    } else {
        bof_ = true;
    }
}

void TCustomADODataSet::Last() {
    // On an empty set cursor_ stays 0 and both flags are set.
    cursor_ = IsEmpty() ? 0 : RecordCount() - 1;
    eof_ = true;
    bof_ = IsEmpty();
}

QVariant TCustomADODataSet::FieldByName(const QString& name) const {
    const int index = FieldIndex(name);
    if (index < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return records_.Value(cursor_, index);
}

QVariant TCustomADODataSet::Field(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    return records_.Value(cursor_, index);
}

// Binds nothing, for statements without parameters such as a table's select.
void TCustomADODataSet::BindParameters(TStatement&) const {}
