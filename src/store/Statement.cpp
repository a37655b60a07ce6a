/*
 * Wraps one SQLite prepared statement for the store. The constructor prepares the text and rejects
 * a second statement; Bind sets 1-based parameters, Step moves through rows, and QueryNumber runs
 * a one-value query in a single call. Failures go through RaiseLastError, which throws
 * EDatabaseError with the connection's message and extended code, and the destructor finalizes the
 * statement.
 */
#include "store/Statement.h"

#include "store/DatabaseError.h"

#include <sqlite3.h>

TStatement::TStatement(sqlite3* db, const QString& sql) : db_(db) {
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt_, &tail) != SQLITE_OK)
        RaiseLastError(db_);
    // A second statement in the text would otherwise be dropped without notice.
    const char* end = text.constData() + text.size();
    // tail is where parsing stopped. What follows is prepared on its own: blanks or comments give
    // no statement and pass, while another statement or a parse error rejects the whole text.
    if (tail != nullptr && tail < end) {
        sqlite3_stmt* rest = nullptr;
        const int rc = sqlite3_prepare_v2(db_, tail, int(end - tail), &rest, nullptr);
        const bool more = rest != nullptr;
        sqlite3_finalize(rest);
        if (rc != SQLITE_OK || more) {
            // Finalized here because the destructor does not run when a constructor throws.
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw EDatabaseError(QStringLiteral("The SQL text holds more than one statement"),
                                 SQLITE_ERROR);
        }
    }
}

TStatement::~TStatement() {
    sqlite3_finalize(stmt_);
}

bool TStatement::Step() {
    // Text of only blanks or comments prepared to no statement, which acts as one already done.
    if (stmt_ == nullptr) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other result code throws; RaiseLastError never returns, so no value is needed here.
    RaiseLastError(db_);
}

int TStatement::ParameterCount() const {
    return stmt_ == nullptr ? 0 : sqlite3_bind_parameter_count(stmt_);
}

int TStatement::ParameterIndex(const QByteArray& name) const {
    return stmt_ == nullptr ? 0 : sqlite3_bind_parameter_index(stmt_, name.constData());
}

void TStatement::Bind(int index, const QVariant& value) {
    // The error message gives the index less one.
    if (stmt_ == nullptr || index < 1 || index > ParameterCount())
        throw EDatabaseError(QStringLiteral("Parameter index %1 is out of range").arg(index - 1),
                             SQLITE_RANGE);
    int rc = SQLITE_OK;
    // A null variant binds NULL, whatever its type id.
    switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
    case QMetaType::UnknownType:
        rc = sqlite3_bind_null(stmt_, index);
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        rc = sqlite3_bind_double(stmt_, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local array is
        // gone once Bind returns.
        rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                 SQLITE_TRANSIENT);
        break;
    }
    default: {
        // A null pointer would bind NULL; an empty text must stay an empty text.
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text64(stmt_, index, text.isNull() ? "" : text.constData(),
                                 sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK) RaiseLastError(db_);
}

int TStatement::ColumnCount() const {
    return stmt_ == nullptr ? 0 : sqlite3_column_count(stmt_);
}

QString TStatement::ColumnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

qint64 TStatement::QueryNumber(sqlite3* db, const QString& sql) {
    TStatement statement(db, sql);
    if (!statement.Step())
        throw EDatabaseError(QStringLiteral("The statement gave no value"), SQLITE_ERROR);
    // Only the first column of the first row is read; a NULL there reads as 0.
    return sqlite3_column_int64(statement.stmt_, 0);
}

void TStatement::RaiseLastError(sqlite3* db) {
    // A null handle has no message to read and is reported as out of memory.
    if (db == nullptr) throw EDatabaseError(QStringLiteral("out of memory"), SQLITE_NOMEM);
    throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}
