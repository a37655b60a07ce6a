#pragma once

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement of the store's own use: failures raise EDatabaseError with the
// database's message, and the statement is finalized when it goes out of scope.
class TStatement {
public:
    // Raises when the text does not compile or holds more than one statement. Text holding
    // only blanks or comments gives an empty statement that does nothing.
    TStatement(sqlite3* db, const QString& sql);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // Runs to the next row: true when a row is there, false when the statement is done.
    bool Step();

    int ParameterCount() const;
    // 1-based index of a named parameter, 0 when there is none by that name.
    int ParameterIndex(const QByteArray& name) const;
    // An invalid or null variant binds NULL; integers, doubles and byte arrays keep their
    // type; everything else binds as text.
    void Bind(int index, const QVariant& value);

    int ColumnCount() const;
    QString ColumnName(int column) const;
    sqlite3_stmt* Handle() const { return stmt_; }

    // Runs a statement that gives one number, e.g. a pragma or count(*).
    static qint64 QueryNumber(sqlite3* db, const QString& sql);
    [[noreturn]] static void RaiseLastError(sqlite3* db);

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};
