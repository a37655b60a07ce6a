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

// Keywords and values for PQconnectStartParams: the program's defaults (a connect timeout,
// TCP keep-alives and a user timeout so that a pulled cable is noticed in seconds, the
// application name) followed by the text itself, whose settings win.
struct ConnectParams {
    QList<QByteArray> keywords;
    QList<QByteArray> values;
};
ConnectParams ParamsFor(const QString& conninfo, const QString& applicationName);

} // namespace central
