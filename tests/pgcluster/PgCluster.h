#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A throwaway PostgreSQL cluster of the test's own: made with initdb in a temporary folder (as
// the postgres user when the test runs as root), listening on a unix socket in that folder only,
// and removed with it. Nothing relies on a system service.
class PgCluster {
public:
    // A durable cluster syncs its writes to disk as a production server does (for measuring);
    // otherwise it does not, which loses nothing when only processes are killed. A replicated
    // one is set up for streaming replication and pg_rewind (wal_log_hints, WAL kept for a
    // standby that comes back).
    explicit PgCluster(bool durable = false, bool replicated = false);
    ~PgCluster(); // stops the server (immediately) and removes the folder

    // initdb (the first time), then starts the server and waits until it takes connections.
    bool Start();
    // A fast shutdown; false when it did not stop.
    bool Stop();
    // The server and every process of it killed with SIGKILL, as a crash would; a later Start
    // recovers from its write-ahead log.
    bool Kill();
    bool Running() const;
    // What went wrong last, with the tool's output.
    const QString& Error() const { return error_; }
    // The end of the server's log (for a failing test).
    QString LogTail() const;

    // A standby of `primary` (running), its data made with pg_basebackup: once started, it
    // streams from the primary as `name` (for synchronous_standby_names) and answers reads.
    bool MakeStandbyOf(const PgCluster& primary, const QString& name);
    // A standby made primary (pg_ctl promote), waiting until it takes writes.
    bool Promote();
    // A stopped (or killed) former primary brought back in line with `source` (pg_rewind) and
    // made its standby; Start then starts it as one.
    bool RewindToStandbyOf(const PgCluster& source, const QString& name);

    QString SocketDir() const;
    QString DataDir() const;
    int Port() const { return port_; }
    // "host=<socket dir> port=<port> user=<user> dbname=<db>".
    QString Conninfo(const QString& user = QStringLiteral("postgres"),
                     const QString& db = QStringLiteral("postgres")) const;

    // Runs SQL as the superuser through libpq; empty QStringList per row of the last result.
    // Raises std::runtime_error with the server's message on failure.
    QList<QStringList> Query(const QString& sql, const QString& db = QStringLiteral("postgres"),
                             const QString& user = QStringLiteral("postgres")) const;
    // Creates a database for a test; raises on failure.
    void CreateDatabase(const QString& name) const;

    // Where the server's own binaries are (/usr/lib/postgresql/<version>/bin).
    static QString BinDir();
    // Empty when a cluster can be made here; otherwise why not (for QSKIP).
    static QString Unavailable();

private:
    bool Tool(const QString& program, const QStringList& args, int timeoutMs);
    qint64 PostmasterPid() const;
    // Standby settings: standby.signal, and primary_conninfo last in postgresql.auto.conf.
    bool FollowPrimary(const PgCluster& primary, const QString& name);

    QTemporaryDir dir_;
    int port_ = 5432;
    bool made_ = false;
    bool durable_ = false;
    bool replicated_ = false;
    QString error_;
};
