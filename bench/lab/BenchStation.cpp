/*
 * Builds the simulated stations that the lab benchmark's phases share, and measures CPU use. A
 * logged station has an outbox log, a writer thread that puts its rows into that log, and an
 * uploader that reads a backlog opened on the same log. Begin must come before any Take. Take
 * stores the monotonic time of each reading under its sequence number, so that NoteCommit, called
 * from the uploader's commit hook, can turn every committed reading into a latency. A station
 * without a writer sends its rows to a memory outbox that Begin makes. CPU time comes from
 * getrusage for this process and from /proc for a server's process tree.
 */
#include "BenchStation.h"

#include "platform/Clock.h"
#include "store/ADOConnection.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace labbench {

// Sorts v in place and takes index p times size, clamped to the last element. With 10 values, p
// 0.99 gives index 9, and p 1.0 also gives 9, the maximum. An empty vector gives 0.
double Percentile(std::vector<qint64>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]);
}

QString StationName(int i) {
    // Zero-padded to four digits: 7 gives "st-0007".
    return QStringLiteral("st-%1").arg(i, 4, 10, QLatin1Char('0'));
}

void Begin(Station& s) {
    central::RunRow r;
    r.id = s.run = QUuid::createUuid();
    r.station = s.name;
    r.startedUtc = s.start = QDateTime::currentDateTimeUtc();
    r.intervalMs = 50;
    if (s.writer)
        s.writer->Put(lab::RunBegun{r});
    else
        s.memory = std::make_unique<MemoryOutbox>(r);
}

void Take(Station& s, int gapMs) {
    // Precondition: next is below takenMs.size(), which LoggedStation sets to `readings`.
    s.takenMs[size_t(s.next)] = platform::MonotonicMs();
    const central::ReadingRow r = labkit::Reading(s.run, s.next, s.start, gapMs);
    if (s.writer)
        s.writer->Put(r);
    else
        s.memory->Put(r);
    ++s.next;
}

void NoteCommit(Station& s, Latencies& latencies, const central::Batch& b, qint64 committedMs) {
    std::lock_guard lock(latencies.mutex);
    for (const central::ReadingRow& r : b.readings) {
        // r.seq indexes takenMs, so every committed sequence number must be one that Take
        // recorded.
        const qint64 taken = s.takenMs[size_t(r.seq)];
        latencies.ms.push_back(committedMs - taken);
        latencies.byTime.emplace_back(taken, committedMs - taken);
    }
}

std::unique_ptr<Station> LoggedStation(int i, const central::Uploader::Options& options,
                                       size_t readings, Latencies& latencies) {
    auto s = std::make_unique<Station>();
    s->name = StationName(i);
    s->takenMs.assign(readings, 0);
    s->log = std::make_unique<labkit::OutboxLog>();
    s->writer = std::make_unique<lab::OutboxWriter>(s->log->Opener());
    const lab::LogOpener opener = s->log->Opener();
    s->uploader = std::make_unique<central::Uploader>(
        options, [opener]() -> platform::Result<std::unique_ptr<central::Backlog>> {
            return std::unique_ptr<central::Backlog>(
                std::make_unique<lab::OutboxBacklog>(opener()));
        });
    Station* raw = s.get();
    // The hook holds a raw pointer and a reference, so the station and latencies must outlive
    // every commit the uploader makes.
    s->uploader->SetCommitHook([raw, &latencies](const central::Batch& b, qint64 at) {
        NoteCommit(*raw, latencies, b, at);
    });
    s->writer->Start();
    Begin(*s);
    return s;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double TreeCpuSeconds(qint64 master) {
    if (master <= 0) return 0;
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The fields after the command's closing parenthesis start at state, so f[1] is the parent
        // pid and f[11] and f[12] are utime and stime in clock ticks. Only direct children of
        // master are counted.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 15) continue;
        if (pid != master && f[1].toLongLong() != master) continue;
        total += (f[11].toDouble() + f[12].toDouble()) / tick; // utime, stime
    }
    return total;
}

double ServerCpuSeconds(const QString& dataDir) {
    QFile pidFile(dataDir + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return 0;
    // The first line of postmaster.pid holds the postmaster's pid. An unreadable file gives 0.
    return TreeCpuSeconds(pidFile.readLine().trimmed().toLongLong());
}

} // namespace labbench
