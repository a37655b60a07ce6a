#pragma once

#include "central/Batch.h"
#include "platform/Problem.h"

#include <QString>

// Handing one batch to the store, and what became of it: the one way a batch goes in, for the
// uploader's thread and for sending a span again from the command line.
namespace central {

class Connection;

struct Delivery {
    enum class Outcome {
        // Committed; when synchronous replication was asked for, confirmed by a standby too.
        Committed,
        // Committed, but the store did not wait for a synchronous standby although that was
        // asked for: the batch must be kept, since a failover may lose it.
        Unconfirmed,
        // This server takes no writes (a standby, or one made read-only before a switchover):
        // the primary is elsewhere. Nothing was stored.
        NotPrimary,
        // The connection failed on the way: the batch may or may not be in the store.
        Lost,
        // The store refused the batch (a station it does not know, a key that does not match,
        // an older schema): nothing was stored.
        Refused,
    };
    Outcome outcome = Outcome::Lost;
    // Unless Committed, what kept the batch from being stored for good: `why` the server's or
    // the connection's words (never a key or a password), `retry` whether the same batch may
    // go through later as things stand (Lost, NotPrimary, a standby that did not answer in
    // time) or only once something changes (Refused, a store set up without a synchronous
    // standby).
    platform::Problem problem;
};

// Sends `batch` as one statement (lab.upload), so one transaction also through a pooler:
// the store has all of it or none of it, and keeps once what it already holds. `stationKey`
// empty: the station is the role it connects as. With `requireSync`, a commit that was not
// made to wait for a synchronous standby is Unconfirmed.
Delivery Deliver(Connection& connection, const Batch& batch, const QString& stationKey,
                 bool requireSync, int timeoutMs);

// Empty when a commit under these settings waits until a synchronous standby has it;
// otherwise why it does not ("synchronous_standby_names is empty", ...).
QString SyncProblem(const QString& synchronousCommit, const QString& standbyNames);

} // namespace central
