#pragma once

#include <QString>

// A person's PostgreSQL role and password, checked by connecting to the central store as that
// role: the lab keeps one set of accounts.
namespace web {

struct LoginResult {
    enum class Outcome { Accepted, Refused, NotReader, Unreachable };
    Outcome outcome = Outcome::Refused;
    bool supervisor = false;
    QString note; // for the server's log; never holds the password
};

// Blocks up to about 10 s: call it off the server's thread. The server's own password file is
// never read for it, and a connection the server let in without asking for the password (trust
// or peer in pg_hba.conf) is refused: only a password checked by the server counts.
LoginResult CheckLogin(const QString& conninfo, const QString& user, const QString& password);

} // namespace web
