#pragma once

#include "PgCluster.h"

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A throwaway pgbouncer of the test's own in front of one database of a PgCluster: transaction
// pooling, at most `serverConnections` connections to the server however many clients come,
// clients signing in with SCRAM against its own user list. It listens on a unix socket in its
// own folder only, and goes with that folder.
class PgPooler {
public:
    PgPooler(const PgCluster& cluster, QString database, int serverConnections = 20,
             int maxClients = 1200);
    ~PgPooler(); // kills it

    // A user the pooler lets in (and connects to the server as), with its password.
    void AddUser(const QString& name, const QString& password);
    // Writes its settings and starts it; false (and Error() why) when it does not take
    // connections within a few seconds.
    bool Start();
    void Kill();
    bool Running() const;
    const QString& Error() const { return error_; }

    QString SocketDir() const;
    int Port() const { return port_; }
    // "host=<its socket dir> port=<port> user=<user> dbname=<database>"; the password comes
    // from a PGPASSFILE (WritePassFile).
    QString Conninfo(const QString& user) const;
    // A libpq password file for its users, readable by its owner only.
    QString WritePassFile() const;
    // What the pooler logged (for a failing test).
    QByteArray Log() const;

    // Empty when pgbouncer is installed; else why not (for QSKIP).
    static QString Unavailable();

private:
    const PgCluster& cluster_;
    QString database_;
    int serverConnections_;
    int maxClients_;
    QTemporaryDir dir_;
    int port_ = 6432;
    QList<QPair<QString, QString>> users_;
    QProcess process_;
    QString error_;
};
