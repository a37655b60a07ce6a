#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Connection settings as libpq takes them: a conninfo ("service=lab", "host=db dbname=lab"), or
// a postgresql:// URI; the service file (PGSERVICEFILE), the password file (PGPASSFILE) and the
// PG* environment fill in the rest, as for psql.
namespace central {

// Empty when libpq can parse the text; otherwise its reason, with any quoted part that might
// hold a secret left out.
QString ConninfoProblem(const QString& conninfo);

// True when the text itself holds a password (password=..., or user:password@ in a URI).
bool ConninfoHasPassword(const QString& conninfo);

// Where the text points, for a message: "dbname on host:port as user", the parts it names only,
// never a password. "the default database" when it names none.
QString DescribeConninfo(const QString& conninfo);

// The servers a setting lists (host=db1,db2 port=5432,5433), in the order libpq tries them:
// each list as libpq holds it once the setting and its service file are read, with one value
// for every server or one for all (or none).
struct ServerList {
    QList<QByteArray> hosts;
    QList<QByteArray> hostaddrs;
    QList<QByteArray> ports;
    int Count() const;
};
// From the comma-separated values libpq reports for host, hostaddr and port.
ServerList ParseServers(const QByteArray& host, const QByteArray& hostaddr, const QByteArray& port);
// The same servers tried from the one at `first` on and round to the start.
ServerList StartingAt(const ServerList& servers, int first);
// Where the server at host and port stands in the list; -1 when it is not there.
int ServerIndex(const ServerList& servers, const QByteArray& host, const QByteArray& port);

// Keywords and values for PQconnectStartParams: the program's defaults (a connect timeout,
// TCP keep-alives and a user timeout so that a pulled cable is noticed in seconds, the
// application name) followed by the text itself, whose settings win; then, when `order` is
// given, the servers in that order in place of the text's.
struct ConnectParams {
    QList<QByteArray> keywords;
    QList<QByteArray> values;
};
ConnectParams ParamsFor(const QString& conninfo, const QString& applicationName,
                        const ServerList* order = nullptr);

} // namespace central
