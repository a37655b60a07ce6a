#pragma once

#include "Batch.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the command line reads back from the central store: runs, and a run's readings page by
// page (a run of weeks holds millions).
namespace central {

class Connection;

struct RunListing {
    QUuid id;
    QString station;
    QDateTime startedUtc;
    std::optional<QDateTime> endedUtc; // none: running, or its station died before the end
    QDateTime lastReadingUtc;          // invalid when it has none
    QString endReason;
    std::optional<double> ah;
    std::optional<double> wh;
    std::int64_t readings = 0;
};

struct RunFilter {
    QString station;                // empty: every station
    std::optional<QDateTime> since; // runs started at or after
    std::optional<QDateTime> until; // runs started before
};

// Oldest first. False on failure (*error tells why).
bool ListRuns(Connection& connection, const RunFilter& filter, QList<RunListing>* runs,
              QString* error);

// One run, or nothing when the store has no such run.
bool FindRun(Connection& connection, const QUuid& id, std::optional<RunListing>* run,
             QString* error);

// A run's readings in order of their sequence number, fetched a page at a time as they are
// asked for, front to back (a step back starts again from the front).
class RunReadings {
public:
    RunReadings(Connection& connection, const QUuid& run, int pageRows = 10000);
    // The number of readings; false on failure.
    bool Count(std::int64_t* count, QString* error);
    // The reading at `row` (0-based). Raises std::runtime_error when it cannot be read.
    const ReadingRow& At(std::int64_t row);

private:
    Connection& connection_;
    QUuid run_;
    int pageRows_;
    std::int64_t pageFirst_ = 0;
    QList<ReadingRow> page_;
};

} // namespace central
