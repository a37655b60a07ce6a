/*
 * Checks a person's credentials by opening a libpq connection to the store as that role, then asks
 * the server which lab roles the role belongs to. A failed connection is sorted into Refused or
 * Unreachable by the text of its error. A login let in without a password is refused, and a role
 * in neither the reader nor the supervisor role gets NotReader.
 */
#include "web/LoginCheck.h"

#include <libpq-fe.h>
#include <memory>

namespace web {

LoginResult CheckLogin(const QString& conninfo, const QString& user, const QString& password) {
    LoginResult out;
    // The result starts as Refused, so this return and the one for a login without a password need
    // only set the note.
    if (user.isEmpty() || password.isEmpty() || user.size() > 63 || password.size() > 1024) {
        out.note = QStringLiteral("empty or overlong user or password");
        return out;
    }
    const QByteArray info = conninfo.toUtf8(), u = user.toUtf8(), p = password.toUtf8();
    // Later keywords win over what the conninfo (expanded from dbname) sets.
    const char* keys[] = {"connect_timeout", "dbname",           "user", "password",
                          "passfile",        "application_name", nullptr};
    // expand_dbname is 1: the conninfo text in the dbname slot is parsed as a full connection
    // string, and the later user, password and passfile keywords override anything it sets;
    // passfile at /dev/null keeps stored passwords from standing in for the typed one.
    const char* values[] = {"10",        info.constData(),    u.constData(), p.constData(),
                            "/dev/null", "drenavo-web login", nullptr};
    // PQfinish runs on every return path because the unique_ptr owns the connection; a null
    // pointer means libpq could not allocate it.
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdbParams(keys, values, 1), &PQfinish);
    if (!c) {
        out.outcome = LoginResult::Outcome::Unreachable;
        out.note = QStringLiteral("out of memory");
        return out;
    }
    if (PQstatus(c.get()) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(c.get())).simplified();
        // The server answered and refused: the role, its password or pg_hba.conf. Anything
        // else is the store out of reach, which is not the person's fault.
        const bool answered = why.contains(QLatin1String("authentication failed")) ||
                              why.contains(QLatin1String("does not exist")) ||
                              why.contains(QLatin1String("no pg_hba.conf entry")) ||
                              why.contains(QLatin1String("not permitted to log in")) ||
                              why.contains(QLatin1String("password"));
        out.outcome = answered ? LoginResult::Outcome::Refused : LoginResult::Outcome::Unreachable;
        // The note keeps libpq's message, collapsed onto one line for the log.
        out.note = why;
        return out;
    }
    // PQconnectionUsedPassword is true only when the server asked for a password during
    // authentication.
    if (!PQconnectionUsedPassword(c.get())) {
        out.note = QStringLiteral("the store let role %1 in without asking for a password "
                                  "(trust or peer in pg_hba.conf): refused")
                       .arg(user);
        return out;
    }
    // to_regrole yields NULL for a missing role, so the CASE gives false instead of calling
    // pg_has_role on a role that does not exist.
    std::unique_ptr<PGresult, decltype(&PQclear)> r(
        PQexec(c.get(), "SELECT pg_has_role(current_user, 'drenavo_reader', 'MEMBER'), "
                        "CASE WHEN to_regrole('drenavo_supervisor') IS NULL THEN false ELSE "
                        "pg_has_role(current_user, 'drenavo_supervisor', 'MEMBER') END"),
        &PQclear);
    // PQresultStatus on a null result reports a fatal error, so a failed PQexec allocation also
    // lands here.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
        out.outcome = LoginResult::Outcome::Unreachable;
        out.note = QString::fromUtf8(PQerrorMessage(c.get())).simplified();
        return out;
    }
    // Booleans come back as the text "t" or "f"; membership in the supervisor role alone is enough
    // to be accepted.
    const bool reader = PQgetvalue(r.get(), 0, 0)[0] == 't';
    out.supervisor = PQgetvalue(r.get(), 0, 1)[0] == 't';
    out.outcome =
        reader || out.supervisor ? LoginResult::Outcome::Accepted : LoginResult::Outcome::NotReader;
    return out;
}

} // namespace web
