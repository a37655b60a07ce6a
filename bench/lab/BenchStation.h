#pragma once

#include "LabKit.h"
#include "MemoryOutbox.h"
#include "central/Uploader.h"
#include "lab/OutboxWriter.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// What the lab benchmark's phases share: a simulated station on the program's own outbox and
// uploader, and the upload latencies they measure.
namespace labbench {

// One simulated station: its log, outbox writer and uploader, and when each reading was taken.
struct Station {
    QString name;
    std::unique_ptr<labkit::OutboxLog> log;
    std::unique_ptr<lab::OutboxWriter> writer;
    std::unique_ptr<MemoryOutbox> memory; // instead of log and writer
    std::unique_ptr<central::Uploader> uploader;
    QUuid run;
    QDateTime start;
    std::vector<qint64> takenMs;
    std::int64_t next = 0;
};

// Upload latency of every reading: taken (monotonic ms) to committed in the store.
struct Latencies {
    std::mutex mutex;
    std::vector<qint64> ms;
    std::vector<std::pair<qint64, qint64>> byTime; // taken, latency
};

double Percentile(std::vector<qint64>& v, double p);
QString StationName(int i);

// A station with an encrypted log of its own and its writer thread, room for `readings`
// readings, its uploader made with `options` (not started) and its latencies noted; its run
// begun in the outbox.
std::unique_ptr<Station> LoggedStation(int i, const central::Uploader::Options& options,
                                       size_t readings, Latencies& latencies);
// The run begun (in the outbox, or in a memory outbox made for it).
void Begin(Station& s);
// The station's next reading taken now, `gapMs` after the one before it.
void Take(Station& s, int gapMs);
// Notes the latency of each reading of a committed batch.
void NoteCommit(Station& s, Latencies& latencies, const central::Batch& b, qint64 committedMs);

// CPU seconds used so far by this process; by process `master` and every child of it.
double CpuSeconds();
double TreeCpuSeconds(qint64 master);
// The server of data folder `dataDir`: the postmaster and every child of it.
double ServerCpuSeconds(const QString& dataDir);

} // namespace labbench
