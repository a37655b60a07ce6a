#pragma once

#include "central/Conninfo.h"
#include "platform/Problem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

struct pg_conn;
struct pg_result;

namespace central {

// The rows of one statement as texts (libpq's text format), and the warnings the server sent
// while it ran. A statement that failed has none: Exec hands back its problem instead.
class Rows {
public:
    Rows() = default;
    int Count() const;
    int Columns() const;
    bool IsNull(int row, int column) const;
    QString Text(int row, int column) const;
    QByteArray Bytes(int row, int column) const;
    // Warnings the server sent while it ran (e.g. that it gave up waiting for a standby).
    const QStringList& Warnings() const { return warnings_; }

private:
    friend class Connection;
    std::shared_ptr<pg_result> result_;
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

    // Connects with libpq's conventions (see Conninfo.h). The problem's `what` names the store
    // (never a password); `retry` is false when the server refused us (a wrong password, a role
    // or database it does not know, pg_hba.conf) or the settings cannot work as written, true
    // when it could not be reached or was not ready (down, starting, too many clients, no answer).
    platform::Status Open(const QString& conninfo, const QString& applicationName, int timeoutMs);
    void Close();
    bool IsOpen() const;
    // "host:port" (or socket folder and port) of the server this connection reached.
    QString Server() const;
    // The server used (or, when none answered, the first tried) failed: the next Open begins
    // with the one listed after it. Closes the connection.
    void TryNextServer();

    // Runs a statement. With parameters it must be a single statement; each is sent as text
    // ($1, $2...), a null QByteArray as NULL. Without, the text may hold several statements,
    // and the rows are those of the last (or the problem of the first failure). A failure is
    // worth retrying when the connection failed or the server's SQLSTATE says so (a lost or
    // shut-down server, a timeout, a serialization failure or deadlock, no resources); a
    // refusal (no right, a wrong statement, a constraint) is not. The problem's `what` is
    // "run a statement on the lab store at HOST:PORT": callers put theirs in its place.
    platform::Result<Rows> Exec(const QByteArray& sql, const QList<QByteArray>& params = {},
                                int timeoutMs = 30000);
    // The five-character SQLSTATE of the last statement the server refused; empty after a
    // success or when the connection failed.
    const QString& SqlState() const { return sqlState_; }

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
    platform::Status Attempt(const QString& conninfo, const QString& applicationName, int timeoutMs,
                             int* hung);
    Wait WaitFor(bool forWrite, qint64 deadlineMs);
    // A statement that failed on the way (lost: the connection is gone and is closed).
    platform::Problem Failure(const QString& why, bool lost);

    pg_conn* conn_ = nullptr;
    int wakeFd_ = -1;
    std::atomic<bool> interrupted_{false};
    QStringList warnings_; // of the statement under way
    QString sqlState_;     // of the last statement refused
    // The servers the setting lists, as read at its first Open; where the next Open starts
    // and which one the open connection uses (-1: none).
    QString serversOf_;
    ServerList servers_;
    int firstServer_ = 0;
    int server_ = -1;
};

} // namespace central
