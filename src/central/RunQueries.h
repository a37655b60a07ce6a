#pragma once

#include "central/Batch.h"
#include "platform/Problem.h"

#include <QDateTime>
#include <QList>
#include <QMap>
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
    QMap<QString, QString> labels; // what the run tested
};

struct RunFilter {
    QString station;                // empty: every station
    std::optional<QDateTime> since; // runs started at or after
    std::optional<QDateTime> until; // runs started before
    QMap<QString, QString> labels;  // runs carrying every one of these labels
};

// Oldest first.
platform::Result<QList<RunListing>> ListRuns(Connection& connection, const RunFilter& filter);

// The runs of that id: a run is its station's, so two stations may hold the same id (one of them
// took it from the other's live state, say). `station` empty: every station's.
platform::Result<QList<RunListing>> FindRuns(Connection& connection, const QString& station,
                                             const QUuid& id);

// What a file of one run says about it before its readings, one record per line: Run, Station,
// Started and Ended (ISO 8601, UTC), End, then each label (Device, Cell, Batch, Operator,
// Profile, Cycle, Note). A label starting as a spreadsheet formula would is kept as text
// (a leading apostrophe).
QList<QStringList> RunHeader(const RunListing& run);

// A run's readings in order of their sequence number, fetched a page at a time as they are
// asked for, front to back (a step back starts again from the front).
class RunReadings {
public:
    RunReadings(Connection& connection, const QString& station, const QUuid& run,
                int pageRows = 10000);
    // The number of readings.
    platform::Result<std::int64_t> Count();
    // The reading at `row` (0-based), or why it could not be read (also when the run has no
    // such reading).
    platform::Result<ReadingRow> At(std::int64_t row);

private:
    QString What() const;

    Connection& connection_;
    QString station_;
    QUuid run_;
    int pageRows_;
    std::int64_t pageFirst_ = 0;
    QList<ReadingRow> page_;
};

} // namespace central
