#pragma once

#include "platform/Problem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// How the lab's central store stands, for a person or a lab's monitoring: every station with
// its last upload and what it last said of its backlog, runs without an end, and the readings'
// partitions with their sizes.
namespace central {

class Connection;

struct StationStatus {
    QString name;
    QDateTime lastUploadUtc;             // invalid: never uploaded through lab.upload
    std::optional<std::int64_t> backlog; // readings still waiting on the station then
    std::int64_t openRuns = 0;           // runs without an end (running, or their station died)
    QDateTime lastRunUtc;                // the start of its latest run; invalid: none
};

struct PartitionStatus {
    QString name;  // lab.reading_2026_12, lab.reading_default
    QString range; // the partition's bounds as the server tells them
    std::int64_t bytes = 0;
    std::optional<std::int64_t> rows; // the server's estimate; none before it counted
};

struct LabStatus {
    QDateTime serverNowUtc; // quiet times are measured on the store's clock
    QList<StationStatus> stations;
    QList<PartitionStatus> partitions;
};

// As a reader (drenavo_reader) or the store's owner.
platform::Result<LabStatus> ReadLabStatus(Connection& connection);

} // namespace central
