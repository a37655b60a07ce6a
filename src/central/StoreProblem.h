#pragma once

#include "platform/Problem.h"

#include <QString>

// How a failure of the lab store is told: whether the server's SQLSTATE means an outage that the
// same call may outlive, and the problem made of it.
namespace central {

// True for the SQLSTATEs of an outage or a passing conflict: a connection exception (08), the
// server short of resources (53), shutting down, crashed or starting (57P01-57P03), a statement
// cancelled or timed out (57014), a serialization failure or deadlock (40001, 40P01), a lock
// not had in time (55P03), a server that takes no writes for now (25006: a standby, or a
// primary made read-only for a switchover). False for every refusal that needs a change first:
// a login refused (28), no right (42501), a database that is not there (3D000), anything else.
bool WorthRetrying(const QString& sqlState);

// A failure of the store: worth retrying when the connection was lost or the SQLSTATE says so.
platform::Problem StoreProblem(QString what, QString why, const QString& sqlState, bool lost);

// The same problem told as part of `what` (the caller's own doing): the cause and whether to
// retry stay.
platform::Problem While(QString what, platform::Problem problem);

} // namespace central
