#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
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
};

// One connection to PostgreSQL through libpq, used from one thread. Every call waits at most
// its timeout and returns early when Interrupt is called from any thread, so that the thread
// using it can always be stopped, whatever the network does: a timed-out or interrupted
// statement closes the connection, since its state on the server is then unknown.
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
    Wait WaitFor(bool forWrite, qint64 deadlineMs);
    Result Failure(const QString& text, bool lost);

    pg_conn* conn_ = nullptr;
    int wakeFd_ = -1;
    std::atomic<bool> interrupted_{false};
};

} // namespace central
