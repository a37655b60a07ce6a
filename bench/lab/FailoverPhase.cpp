/*
 * Runs the failover phase. It starts a primary, migrates the lab database and adds one login per
 * station. It then makes a standby, waits until the standby is synchronous, and feeds readings
 * from every station on a fixed schedule while a second thread kills the primary and promotes the
 * standby. Each station's commit hook notes latencies and records its first commit after the kill.
 * After the feed the phase waits for every reading to be sent, stops each uploader before its
 * writer, and counts rows in the promoted standby to report what was lost or doubled.
 */
#include "FailoverPhase.h"

#include "BenchStation.h"
#include "PgCluster.h"
#include "central/Connection.h"
#include "central/Migration.h"
#include "platform/Clock.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace labbench {

namespace {

// A failed query gives an empty string, so a caller comparing the result with a value sees a
// mismatch instead of an exception.
QString Text(const PgCluster& c, const QString& sql) {
    try {
        return c.Query(sql, QStringLiteral("lab")).value(0).value(0);
    } catch (const std::exception&) {
        return {};
    }
}

// Waits (at most timeoutMs) until `done`.
template <typename Done> bool WaitFor(Done done, int timeoutMs) {
    const qint64 until = platform::MonotonicMs() + timeoutMs;
    // `done` is tested before the deadline, so a condition already true returns true even with a
    // timeout of 0. Polling is every 20 ms.
    while (!done()) {
        if (platform::MonotonicMs() > until) return false;
        QThread::msleep(20);
    }
    return true;
}

int Fail(const char* what, const QString& why) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(why));
    return 1;
}

} // namespace

int RunFailover(const FailoverArgs& args) {
    PgCluster primary(true, true), standby(true, true);
    if (!primary.Start()) return Fail("primary", primary.Error());
    primary.CreateDatabase(QStringLiteral("lab"));
    {
        // The admin connection lives only in this block and is closed before the standby is made.
        central::Connection admin;
        platform::Status migrated =
            admin.Open(primary.Conninfo(QStringLiteral("postgres"), QStringLiteral("lab")),
                       QStringLiteral("bench"), 10000);
        if (migrated) {
            // A failed migration report replaces the open status, so the single check below covers
            // both.
            if (const auto report = central::Migrate(admin); !report) migrated = report.problem();
        }
        if (!migrated) return Fail("migration", migrated.problem().Text());
        for (int i = 0; i < args.stations; ++i)
            if (const platform::Status added =
                    central::AddStation(admin, StationName(i), StationName(i));
                !added)
                return Fail("station", added.problem().Text());
    }
    if (!standby.MakeStandbyOf(primary, QStringLiteral("standby")) || !standby.Start())
        return Fail("standby", standby.Error());
    // Text returns only the first row's sync_state. An empty result or a failed query never equals
    // `state`.
    auto streams = [&](const char* state) {
        return Text(primary, QStringLiteral("SELECT sync_state FROM pg_stat_replication WHERE "
                                            "state = 'streaming'")) == QLatin1String(state);
    };
    // The standby first streams asynchronously. It becomes synchronous only after its name is set
    // and the configuration reloaded. Each wait lasts up to 60 s.
    if (!WaitFor([&] { return streams("async"); }, 60000))
        return Fail("standby", QStringLiteral("does not stream"));
    primary.Query(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = 'standby'"));
    primary.Query(QStringLiteral("SELECT pg_reload_conf()"));
    if (!WaitFor([&] { return streams("sync"); }, 60000))
        return Fail("standby", QStringLiteral("is not synchronous"));

    std::printf("lab_upload_bench --failover: %d stations x %d readings/s for %d s, the primary "
                "killed (SIGKILL) at %d s and its standby promoted %s\n",
                args.stations, args.rate, args.seconds, args.killAtS,
                args.promoteAfterS > 0
                    ? qPrintable(QStringLiteral("%1 s later").arg(args.promoteAfterS))
                    : "at once");
    std::printf("servers: a primary and a synchronous standby (synchronous_commit on), unix "
                "sockets, fsync on; %d cores\n",
                int(std::thread::hardware_concurrency()));
    std::printf("stations: a login role each; the setting lists both servers with "
                "target_session_attrs=read-write; the uploader's own timing (retries after 1 s, "
                "doubling up to 10 s)\n");

    // Integer division: rate 20 gives 50 ms, and a rate above 1000 gives 0.
    const int gapMs = 1000 / args.rate;
    // Room in takenMs for every reading fed (rate × seconds, 20 × 30 = 600), plus 64.
    const size_t perStation = size_t(args.rate) * size_t(args.seconds) + 64;
    // libpq pairs the host and port lists in order. With target_session_attrs=read-write it skips
    // a server in recovery, so once the standby is promoted, reconnects land on it.
    const QString servers = QStringLiteral("host=%1,%2 port=%3,%4")
                                .arg(primary.SocketDir(), standby.SocketDir())
                                .arg(primary.Port())
                                .arg(standby.Port());
    Latencies latencies;
    std::atomic<qint64> killedAt{0};
    std::vector<std::unique_ptr<Station>> stations;
    // Each entry starts at 0, meaning no commit after the kill yet.
    std::vector<std::atomic<qint64>> backAt(size_t(args.stations));
    for (int i = 0; i < args.stations; ++i) {
        central::Uploader::Options o;
        o.conninfo = servers + QStringLiteral(" user=%1 dbname=lab target_session_attrs=read-write")
                                   .arg(StationName(i));
        stations.push_back(LoggedStation(i, o, perStation, latencies));
        Station* raw = stations.back().get();
        std::atomic<qint64>* back = &backAt[size_t(i)];
        // Replaces the hook that LoggedStation set and adds the resume record. The
        // compare-exchange from 0 keeps only the station's first commit after the kill, and
        // killedAt 0 means no kill yet.
        raw->uploader->SetCommitHook(
            [raw, back, &latencies, &killedAt](const central::Batch& b, qint64 at) {
                NoteCommit(*raw, latencies, b, at);
                qint64 none = 0;
                if (killedAt > 0 && at > killedAt) back->compare_exchange_strong(none, at);
            });
    }
    for (auto& s : stations)
        s->writer->Flush(30000);
    for (size_t i = 0; i < stations.size(); ++i) {
        stations[i]->uploader->Start();
        // Uploaders start in groups of 25 with a 100 ms pause after each group. For 100 stations
        // that is four pauses, after i = 24, 49, 74 and 99.
        if (i % 25 == 24) QThread::msleep(100);
    }
    // A first batch counts as connected. The wait lasts up to 5 minutes.
    if (!WaitFor(
            [&] {
                return std::all_of(stations.begin(), stations.end(),
                                   [](const auto& s) { return s->uploader->Batches() > 0; });
            },
            300000))
        return Fail("stations", QStringLiteral("not all connected"));

    // The failover on a thread of its own, so that readings go on being taken meanwhile.
    std::thread failover;
    // These two are written by the failover thread and read only after the join.
    qint64 promotedAt = 0;
    bool promoted = false;
    const qint64 t0 = platform::MonotonicMs();
    const qint64 ticks = qint64(args.rate) * args.seconds;
    for (qint64 tick = 0; tick < ticks; ++tick) {
        // Each due time is taken from t0, so a late tick does not push later ones back. At rate
        // 20, tick 3 is due 150 ms after t0.
        const qint64 due = t0 + tick * 1000 / args.rate;
        while (platform::MonotonicMs() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The kill falls at tick killAtS × rate (15 × 20 = 300). The thread starts before this
        // tick's readings, so feeding goes on through the failover.
        if (tick == qint64(args.killAtS) * args.rate)
            failover = std::thread([&] {
                killedAt = platform::MonotonicMs();
                primary.Kill();
                QThread::msleep(unsigned(args.promoteAfterS) * 1000);
                promoted = standby.Promote();
                promotedAt = platform::MonotonicMs();
            });
        for (auto& s : stations)
            Take(*s, gapMs);
    }
    // Taken before the join, so it covers only the feeding.
    const qint64 fedMs = platform::MonotonicMs() - t0;
    if (failover.joinable()) failover.join();
    // promoted stays false if Promote fails, or if killAtS × rate is not below ticks, because then
    // the thread never starts.
    if (!promoted) return Fail("promote", standby.Error());
    const std::int64_t fed = ticks * args.stations;
    auto committed = [&] {
        std::int64_t n = 0;
        for (auto& s : stations)
            n += s->uploader->ReadingsSent();
        return n;
    };
    // The result is ignored, so readings still unsent after 120 s show up as lost.
    WaitFor([&] { return committed() >= fed; }, 120000);
    const qint64 allMs = platform::MonotonicMs() - t0;
    for (auto& s : stations) {
        s->uploader->Stop();
        s->writer->Stop();
    }

    const std::int64_t stored = Text(standby, "SELECT count(*) FROM lab.reading").toLongLong();
    // Lost is fed − distinct and doubled is stored − distinct. With fed 60000, distinct 59990 and
    // stored 60005, that is 10 lost and 15 doubled.
    const std::int64_t distinct =
        Text(standby, "SELECT count(*) FROM (SELECT DISTINCT station, run_id, seq FROM "
                      "lab.reading) d")
            .toLongLong();
    std::vector<qint64> resume;
    int neverBack = 0;
    // A zero entry never committed after the kill. The others are measured from the kill.
    for (const auto& b : backAt) {
        if (b == 0)
            ++neverBack;
        else
            resume.push_back(b - killedAt);
    }
    std::printf("\nfailover\n");
    std::printf("  readings taken      %lld in %.1f s\n", qlonglong(fed), fedMs / 1000.0);
    std::printf("  readings stored     %lld in the promoted standby (lost %lld, doubled %lld)\n",
                qlonglong(stored), qlonglong(fed - distinct), qlonglong(stored - distinct));
    std::printf("  store's failover    %.2f s from the kill to the standby taking writes "
                "(pg_ctl promote%s)\n",
                (promotedAt - killedAt) / 1000.0, args.promoteAfterS > 0 ? ", after the wait" : "");
    std::printf("  stations writing    again after the kill: all %d within %.2f s (p50 %.2f s, "
                "p90 %.2f s)%s\n",
                int(resume.size()), Percentile(resume, 1.0) / 1000.0,
                Percentile(resume, 0.5) / 1000.0, Percentile(resume, 0.9) / 1000.0,
                neverBack ? qPrintable(QStringLiteral("; %1 never").arg(neverBack)) : "");
    std::printf("  everything stored   %.1f s after the first reading\n", allMs / 1000.0);
    std::lock_guard lock(latencies.mutex);
    // Readings taken more than 2 s before the kill never met it: the run's steady latency.
    std::vector<qint64> steady, before, after;
    for (const auto& [taken, ms] : latencies.byTime) {
        (taken < killedAt ? before : after).push_back(ms);
        // Readings taken more than 2000 ms before the kill make up the steady set.
        if (taken < killedAt - 2000) steady.push_back(ms);
    }
    std::printf("  upload latency      whole run p50 %.0f ms, p99 %.0f ms, max %.0f ms (%zu "
                "readings)\n",
                Percentile(latencies.ms, 0.50), Percentile(latencies.ms, 0.99),
                Percentile(latencies.ms, 1.0), latencies.ms.size());
    std::printf("                      taken before the kill p99 %.0f ms; after it p99 %.0f ms; "
                "up to 2 s before it (steady) p99 %.0f ms\n",
                Percentile(before, 0.99), Percentile(after, 0.99), Percentile(steady, 0.99));
    // Exit status 0 only when no reading was lost and none was stored twice.
    return fed == distinct && stored == distinct ? 0 : 1;
}

} // namespace labbench
