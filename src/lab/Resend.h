#pragma once

#include "lab/LabSettings.h"
#include "lab/RunOutbox.h"
#include "platform/Problem.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace lab {

// What a resend handed to the store.
struct ResendReport {
    qsizetype runs = 0;
    std::int64_t readings = 0;
    std::int64_t events = 0;
    std::int64_t batches = 0;
    QStringList stations;
};

// Sends again to the central store of `settings` every run, reading and event the log holds for
// [since, until) (no end: up to the last), as the station's uploads do (one statement a batch,
// under each run's own station name): a store that lost a span (a failover of an asynchronous
// store, an older backup restored) gets it back, and one that holds it keeps one of each. The
// log's own marks of what was uploaded stay as they are. The problem, when the log cannot be
// read or the store does not take the rows, is Transient for a store out of reach or not yet
// replicating as asked; what was sent before stays sent, and running it again is harmless.
platform::Result<ResendReport> Resend(const Settings& settings, const LogOpener& openLog,
                                      const QDateTime& since,
                                      const std::optional<QDateTime>& until);

} // namespace lab
