#pragma once

#include "central/Conninfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

struct pg_conn;
struct pg_result;

namespace central {

// The result of one statement: its rows as texts (libpq's text format), or what failed.
class Result {
public:
    Result() = default;
    bool Ok() const { return ok_; }
    // The server's or the connection's message; never holds a password.
    const QString& Error() const { return error_; }
    // The five-character SQLSTATE of a server error, empty for a connection failure.
    const QString& SqlState() const { return sqlState_; }
    // The statement failed because the connection did (as opposed to the server refusing it).
    bool ConnectionLost() const { return lost_; }
    // Warnings the server sent while it ran (e.g. that it gave up waiting for a standby).
    const QStringList& Warnings() const { return warnings_; }

    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int column) const;
    QString Text(int row, int column) const;
    QByteArray Bytes(int row, int column) const;

private:
    friend class Connection;
    std::shared_ptr<pg_result> result_;
    bool ok_ = false;
    bool lost_ = false;
    QString error_;
    QString sqlState_;
    QStringList warnings_;
};

// One connection to PostgreSQL through libpq, used from one thread. Every call waits at most
// its timeout and returns early when Interrupt is called from any thread, so that the thread
// using it can always be stopped, whatever the network does: a timed-out or interrupted
// statement closes the connection, since its state on the server is then unknown.
//
// A setting may list several servers (host=db1,db2): libpq tries them in turn, each for at
// most the timeout. After TryNextServer the next Open starts with the server after the one
// that failed, so that one which takes connections but stores nothing (a standby behind a
// pooler) cannot keep a station from the others.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects with libpq's conventions (see Conninfo.h). False on failure; *error tells why.
    bool Open(const QString& conninfo, const QString& applicationName, int timeoutMs,
              QString* error);
    void Close();
    bool IsOpen() const;
    // "host:port" (or socket folder and port) of the server this connection reached.
    QString Server() const;
    // The server used (or, when none answered, the first tried) failed: the next Open begins
    // with the one listed after it. Closes the connection.
    void TryNextServer();

    // Runs a statement. With parameters it must be a single statement; each is sent as text
    // ($1, $2...), a null QByteArray as NULL. Without, the text may hold several statements,
    // and the result is that of the last (or the first failure).
    Result Exec(const QByteArray& sql, const QList<QByteArray>& params = {}, int timeoutMs = 30000);

    // Makes a wait in Open or Exec give up at once, now or the next time one starts, until
    // ClearInterrupt. Safe from any thread.
    void Interrupt();
    void ClearInterrupt();

    // Quotes an identifier for SQL text (a role name), as libpq does; empty when not connected.
    QByteArray QuoteIdentifier(const QString& name) const;
    // The server's version number (e.g. 150004); 0 when not connected.
    int ServerVersion() const;

private:
    enum class Wait { Ready, TimedOut, Interrupted, Failed };
    // One pass of libpq over the servers from firstServer_ on; *hung: the server (by its place
    // in the setting) that did not answer in time, when that ended it.
    bool Attempt(const QString& conninfo, const QString& applicationName, int timeoutMs,
                 QString* error, int* hung);
    Wait WaitFor(bool forWrite, qint64 deadlineMs);
    Result Failure(const QString& text, bool lost);

    pg_conn* conn_ = nullptr;
    int wakeFd_ = -1;
    std::atomic<bool> interrupted_{false};
    QStringList warnings_; // of the statement under way
    // The servers the setting lists, as read at its first Open; where the next Open starts
    // and which one the open connection uses (-1: none).
    QString serversOf_;
    ServerList servers_;
    int firstServer_ = 0;
    int server_ = -1;
};

} // namespace central
