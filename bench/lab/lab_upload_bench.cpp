// lab_upload_bench: the upload side of a lab, measured on the real outbox and uploader against
// a real (durable) PostgreSQL cluster of its own.
//
//  1. Steady load: N simulated stations, each with its own encrypted log, outbox writer and
//     uploader thread (the program's own, in this one process), take R readings per second for
//     S seconds. Prints rows/s committed, the upload latency (reading taken -> committed in the
//     store) p50/p99/max, readings lost or doubled, the most server connections seen at once,
//     and the CPU share of this process (writers and uploaders), of the server and of the
//     pooler.
//     Direct: each station connects as a role of its own (one server connection each).
//     --pooled P: each station proves itself with a key of its own and connects through a
//     pgbouncer (transaction pooling, at most P server connections) as the one ingest role.
//     --memory-outbox: each station's outbox is held in memory (MemoryOutbox.h) instead of an
//     encrypted log with its writer thread, for more stations than this machine can keep logs
//     open for; the uploaders, their connections and the store are the same.
//     The stations' uploaders start 25 every 100 ms, as stations of a lab come up one by one.
//  2. Backlog: one station whose outbox holds B readings taken while the store was away starts
//     its uploader; prints the time until the store holds them all.
//  --failover K, instead of both: a primary and a synchronous standby, the stations listing
//     both; the primary killed K seconds into the run and the standby promoted, at once or
//     --promote-after P seconds later (FailoverPhase.h): readings lost and doubled, the time until
//     every station writes again, the upload latency over the whole run.
//
//   lab_upload_bench [--stations N] [--rate R] [--seconds S] [--backlog B] [--pooled P]
//                    [--memory-outbox] [--failover K [--promote-after P]]
//   (defaults 100, 20, 30, 72000, direct, encrypted logs, no failover)

#include "BenchStation.h"
#include "FailoverPhase.h"
#include "LabKit.h"
#include "MemoryOutbox.h"
#include "PgCluster.h"
#include "PgPooler.h"
#include "central/Connection.h"
#include "central/Migration.h"
#include "central/Uploader.h"
#include "lab/OutboxWriter.h"
#include "platform/Clock.h"
#include "store/ADOConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace labbench;

namespace {

struct Args {
    int stations = 100;
    int rate = 20;
    int seconds = 30;
    int backlog = 72000;
    int pooled = 0; // server connections of the pooler; 0: direct
    bool memoryOutbox = false;
    int failoverAtS = 0;   // --failover S: the failover phase alone, the primary killed at S s
    int promoteAfterS = 0; // --promote-after S: the standby promoted S s after the kill
};

Args Parse(const QStringList& a) {
    Args r;
    r.memoryOutbox = a.contains(QStringLiteral("--memory-outbox"));
    for (int i = 1; i + 1 < a.size(); i += 2) {
        const int v = a[i + 1].toInt();
        if (a[i] == u"--stations") r.stations = v;
        if (a[i] == u"--rate") r.rate = v;
        if (a[i] == u"--seconds") r.seconds = v;
        if (a[i] == u"--backlog") r.backlog = v;
        if (a[i] == u"--pooled") r.pooled = v;
        if (a[i] == u"--failover") r.failoverAtS = v;
        if (a[i] == u"--promote-after") r.promoteAfterS = v;
    }
    return r;
}

// The pooler's process.
double PoolerCpuSeconds(const QString& dir) {
    QFile pidFile(dir + QStringLiteral("/pgbouncer.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return 0;
    return TreeCpuSeconds(pidFile.readLine().trimmed().toLongLong());
}

// The most client connections the server held at once while it runs, sampled 5 times a second
// on a connection of its own (counted too).
class ConnectionWatch {
public:
    explicit ConnectionWatch(QString conninfo) : conninfo_(std::move(conninfo)) {
        thread_ = std::thread([this] {
            central::Connection c;
            if (!c.Open(conninfo_, QStringLiteral("bench-watch"), 10000)) return;
            while (!stop_) {
                const auto r = c.Exec(
                    "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'");
                if (r) most_ = std::max<int>(most_, r->Text(0, 0).toInt());
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    ~ConnectionWatch() {
        stop_ = true;
        thread_.join();
    }
    int Most() const { return most_; }

private:
    QString conninfo_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> most_{0};
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Args args = Parse(app.arguments());
    if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    if (args.failoverAtS > 0)
        return RunFailover(
            {args.stations, args.rate, args.seconds, args.failoverAtS, args.promoteAfterS});
    PgCluster cluster(true);
    std::vector<QString> keys;
    if (!cluster.Start()) {
        std::fprintf(stderr, "cluster: %s\n", qPrintable(cluster.Error()));
        return 1;
    }
    cluster.CreateDatabase(QStringLiteral("lab"));
    const QString adminInfo = cluster.Conninfo(QStringLiteral("postgres"), QStringLiteral("lab"));
    {
        central::Connection admin;
        platform::Status migrated = admin.Open(adminInfo, QStringLiteral("bench"), 10000);
        if (migrated) {
            if (const auto report = central::Migrate(admin); !report) migrated = report.problem();
        }
        if (!migrated) {
            std::fprintf(stderr, "migration: %s\n", qPrintable(migrated.problem().Text()));
            return 1;
        }
        for (int i = 0; i <= args.stations; ++i) {
            const QString name = StationName(i);
            keys.push_back(central::NewStationKey());
            const platform::Status made = args.pooled > 0
                                              ? central::SetStationKey(admin, name, keys.back())
                                              : central::AddStation(admin, name, name);
            if (!made) {
                std::fprintf(stderr, "station: %s\n", qPrintable(made.problem().Text()));
                return 1;
            }
        }
        if (args.pooled > 0) {
            if (const platform::Status ingest =
                    central::AddIngestRole(admin, QStringLiteral("ingest"));
                !ingest) {
                std::fprintf(stderr, "ingest role: %s\n", qPrintable(ingest.problem().Text()));
                return 1;
            }
        }
    }
    std::unique_ptr<PgPooler> pooler;
    if (args.pooled > 0) {
        pooler = std::make_unique<PgPooler>(cluster, QStringLiteral("lab"), args.pooled,
                                            args.stations + 100);
        pooler->AddUser(QStringLiteral("ingest"), QStringLiteral("bench-ingest"));
        if (!pooler->Start()) {
            std::fprintf(stderr, "pooler: %s\n", qPrintable(pooler->Error()));
            return 1;
        }
        qputenv("PGPASSFILE", QFile::encodeName(pooler->WritePassFile()));
    }
    // How station i reaches the store, and with which key.
    auto optionsFor = [&](int i) {
        central::Uploader::Options o;
        if (pooler) {
            o.conninfo = pooler->Conninfo(QStringLiteral("ingest"));
            o.stationKey = keys[size_t(i)];
        } else {
            o.conninfo = cluster.Conninfo(StationName(i), QStringLiteral("lab"));
        }
        return o;
    };
    std::printf("lab_upload_bench: %d stations x %d readings/s for %d s; backlog %d readings\n",
                args.stations, args.rate, args.seconds, args.backlog);
    std::printf("server: PostgreSQL on a unix socket, fsync on; %d cores\n",
                int(std::thread::hardware_concurrency()));
    if (pooler)
        std::printf("stations: a key each, through pgbouncer (transaction pooling, at most %d "
                    "server connections) as one ingest role\n",
                    args.pooled);
    else
        std::printf("stations: a login role and a server connection each\n");
    if (args.memoryOutbox)
        std::printf("each station: its own uploader thread and connection, its outbox in memory "
                    "(no encrypted log, no writer thread), all in this process\n");
    else
        std::printf("each station: its own encrypted log, outbox writer thread and uploader "
                    "thread, all in this process\n");

    // 1. Steady load.
    const int gapMs = 1000 / args.rate;
    const size_t perStation = size_t(args.rate) * size_t(args.seconds) + 64;
    std::vector<std::unique_ptr<Station>> stations;
    Latencies latencies;
    for (int i = 0; i < args.stations; ++i) {
        if (!args.memoryOutbox) {
            stations.push_back(LoggedStation(i, optionsFor(i), perStation, latencies));
            continue;
        }
        auto s = std::make_unique<Station>();
        s->name = StationName(i);
        s->takenMs.assign(perStation, 0);
        Begin(*s);
        MemoryOutbox* memory = s->memory.get();
        s->uploader = std::make_unique<central::Uploader>(
            optionsFor(i), [memory]() -> platform::Result<std::unique_ptr<central::Backlog>> {
                return memory->Source();
            });
        Station* raw = s.get();
        s->uploader->SetCommitHook([raw, &latencies](const central::Batch& b, qint64 at) {
            NoteCommit(*raw, latencies, b, at);
        });
        stations.push_back(std::move(s));
    }
    for (auto& s : stations)
        if (s->writer) s->writer->Flush(30000);
    // The stations come up first (connect, send their run): the load is measured, not the start.
    const qint64 up0 = platform::MonotonicMs();
    for (size_t i = 0; i < stations.size(); ++i) {
        stations[i]->uploader->Start();
        if (i % 25 == 24) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto allUp = [&] {
        return std::all_of(stations.begin(), stations.end(),
                           [](const auto& s) { return s->uploader->Batches() > 0; });
    };
    while (!allUp() && platform::MonotonicMs() - up0 < 300000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("  %d stations connected and sent their run in %.1f s\n", args.stations,
                (platform::MonotonicMs() - up0) / 1000.0);

    const QString dataDir = cluster.SocketDir() + QStringLiteral("/../data");
    const QString poolerDir = pooler ? pooler->SocketDir() + QStringLiteral("/..") : QString();
    auto connections = std::make_unique<ConnectionWatch>(adminInfo);
    const double cpu0 = CpuSeconds();
    const double server0 = ServerCpuSeconds(dataDir);
    const double pooler0 = pooler ? PoolerCpuSeconds(poolerDir) : 0;
    const qint64 t0 = platform::MonotonicMs();
    const qint64 ticks = qint64(args.rate) * args.seconds;
    for (qint64 tick = 0; tick < ticks; ++tick) {
        const qint64 due = t0 + tick * 1000 / args.rate;
        while (platform::MonotonicMs() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (auto& s : stations)
            Take(*s, gapMs);
    }
    const qint64 fedMs = platform::MonotonicMs() - t0;
    const std::int64_t fed = ticks * args.stations;
    auto committed = [&] {
        std::int64_t n = 0;
        for (auto& s : stations)
            n += s->uploader->ReadingsSent();
        return n;
    };
    const qint64 waitUntil = platform::MonotonicMs() + 60000;
    while (committed() < fed && platform::MonotonicMs() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const qint64 allMs = platform::MonotonicMs() - t0;
    const double cpu = CpuSeconds() - cpu0;
    const double server = ServerCpuSeconds(dataDir) - server0;
    const double poolerCpu = pooler ? PoolerCpuSeconds(poolerDir) - pooler0 : 0;
    const int mostConnections = connections->Most();
    connections.reset();
    for (auto& s : stations) {
        s->uploader->Stop();
        if (s->writer) s->writer->Stop();
    }
    const std::int64_t stored =
        cluster
            .Query(QStringLiteral("SELECT count(*) FROM lab.reading"), QStringLiteral("lab"))[0][0]
            .toLongLong();
    const std::int64_t distinct =
        cluster
            .Query(QStringLiteral(
                       "SELECT count(*) FROM (SELECT DISTINCT run_id, seq FROM lab.reading) d"),
                   QStringLiteral("lab"))[0][0]
            .toLongLong();
    std::printf("\nsteady load\n");
    std::printf("  readings taken      %lld in %.1f s (%.0f/s)\n", qlonglong(fed), fedMs / 1000.0,
                fed * 1000.0 / fedMs);
    std::printf("  readings stored     %lld (lost %lld, doubled %lld)\n", qlonglong(stored),
                qlonglong(fed - distinct), qlonglong(stored - distinct));
    std::printf("  rows/s committed    %.0f (everything stored %.1f s after the first reading)\n",
                stored * 1000.0 / allMs, allMs / 1000.0);
    {
        std::lock_guard lock(latencies.mutex);
        std::printf("  upload latency      p50 %.0f ms, p99 %.0f ms, max %.0f ms (%zu readings)\n",
                    Percentile(latencies.ms, 0.50), Percentile(latencies.ms, 0.99),
                    Percentile(latencies.ms, 1.0), latencies.ms.size());
        // p99 of each tenth of the run, to tell a steady load from a passing hold-up.
        std::printf("  p99 by tenth        ");
        for (int part = 0; part < 10; ++part) {
            std::vector<qint64> v;
            for (const auto& [taken, ms] : latencies.byTime) {
                const qint64 offset = taken - t0;
                if (offset * 10 / std::max<qint64>(1, fedMs) == part) v.push_back(ms);
            }
            std::printf("%s%.0f", part ? " " : "", Percentile(v, 0.99));
        }
        std::printf(" ms\n");
    }
    std::printf("  CPU, this process   %.0f%% of one core (writers and uploaders)\n",
                100.0 * cpu * 1000.0 / allMs);
    std::printf("  CPU, the server     %.0f%% of one core\n", 100.0 * server * 1000.0 / allMs);
    if (pooler)
        std::printf("  CPU, the pooler     %.0f%% of one core\n",
                    100.0 * poolerCpu * 1000.0 / allMs);
    std::printf("  server connections  %d at most (the watcher's own included)\n", mostConnections);
    stations.clear();

    // 2. Backlog: readings taken while the store was away, then the uploader starts.
    Station b;
    b.name = StationName(args.stations);
    b.log = std::make_unique<labkit::OutboxLog>();
    b.takenMs.assign(size_t(args.backlog) + 1, 0);
    b.writer = std::make_unique<lab::OutboxWriter>(b.log->Opener());
    b.writer->Start();
    Begin(b);
    for (int i = 0; i < args.backlog; ++i)
        Take(b, 50);
    b.writer->Flush(600000);
    b.writer->Stop();
    const lab::LogOpener opener = b.log->Opener();
    central::Uploader uploader(optionsFor(args.stations),
                               [opener]() -> platform::Result<std::unique_ptr<central::Backlog>> {
                                   return std::unique_ptr<central::Backlog>(
                                       std::make_unique<lab::OutboxBacklog>(opener()));
                               });
    const double bcpu0 = CpuSeconds();
    const qint64 b0 = platform::MonotonicMs();
    uploader.Start();
    while (uploader.ReadingsSent() < args.backlog && platform::MonotonicMs() - b0 < 120000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const qint64 drainMs = platform::MonotonicMs() - b0;
    const double bcpu = CpuSeconds() - bcpu0;
    uploader.Stop();
    std::printf("\nbacklog\n");
    std::printf("  readings            %lld sent in %lld batches\n",
                qlonglong(uploader.ReadingsSent()), qlonglong(uploader.Batches()));
    std::printf(
        "  drain time          %.2f s (%.0f rows/s), CPU of this process %.0f%% of one core\n",
        drainMs / 1000.0, uploader.ReadingsSent() * 1000.0 / drainMs,
        100.0 * bcpu * 1000.0 / drainMs);
    return 0;
}
