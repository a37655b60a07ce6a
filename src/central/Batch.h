#pragma once

#include "platform/Problem.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

// What a station sends to the central store, as plain values, and where it takes it from.
namespace central {

struct RunRow {
    QUuid id;
    QString station;
    QDateTime startedUtc;
    double minVoltage = 0;
    int intervalMs = 0;
    QMap<QString, QString> labels; // what the run tested (device, cell, cycle...)
    // Set once the run has ended.
    std::optional<QDateTime> endedUtc;
    QString endReason;
    QString endDetail;
    double ah = 0;
    double wh = 0;
    std::int64_t readings = 0;
};

struct ReadingRow {
    QUuid run;
    std::int64_t seq = 0;
    QDateTime atUtc;
    double amps = 0;
    double volts = 0;
    double watts = 0;
};

struct EventRow {
    QUuid run;
    std::int64_t seq = 0;
    QDateTime atUtc;
    QString kind;
    QString detail;
};

// One upload of one station: the runs whose start or end the store has not had yet, then
// readings and events in the order they were taken. `mark` is the source's own note of how far
// the batch reaches, handed back to it once the store has committed the batch.
struct Batch {
    QString station; // every row of the batch is this station's
    QList<RunRow> runs;
    QList<ReadingRow> readings;
    QList<EventRow> events;
    std::int64_t readingMark = 0;
    std::int64_t eventMark = 0;
    bool full = false; // more was waiting than one batch takes
    // Readings the source still holds beyond this batch: the station's backlog, told the store.
    std::int64_t pending = 0;

    bool IsEmpty() const { return runs.isEmpty() && readings.isEmpty() && events.isEmpty(); }
};

// Where the uploader takes its batches from. Made, used and destroyed on the uploader's thread.
class Backlog {
public:
    virtual ~Backlog() = default;
    // What the store has not acknowledged yet, oldest first, at most maxRows readings and
    // maxRows events; an empty batch when nothing waits. The problem when the source cannot be
    // read (the uploader then makes a new source and tries again).
    virtual platform::Result<Batch> Next(int maxRows) = 0;
    // The store has committed `batch`: never hand out its rows again.
    virtual platform::Status Acknowledge(const Batch& batch) = 0;
};

} // namespace central
