// The central store on a primary and a synchronous standby, as a lab keeps it to survive the
// loss of its server, against real throwaway servers: stations uploading through a setting that
// lists both servers follow a failover (the primary killed, the standby promoted, the old primary
// rewound into a standby) and a switchover (the primary made read-only under the stations'
// open connections, the standby promoted). Every reading arrives once in the store that
// survives; a station says once that the store is away and once that it is back, and never
// writes where it should not; the replica then gives the command line the same runs and
// exports. The same through a pooler in front of each server, and past a server that never
// answers.

#include "CliProcess.h"
#include "FreezeProxy.h"
#include "LabKit.h"
#include "PgPooler.h"
#include "central/Connection.h"
#include "lab/Station.h"
#include "store/ADOConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Stations taking a reading each every 100 ms, through the event loop (so that their notes
// arrive meanwhile), each with its own log and a run of its own.
class Lab {
public:
    struct Member {
        std::unique_ptr<labkit::OutboxLog> log;
        std::unique_ptr<lab::Station> station;
        std::unique_ptr<QSignalSpy> notes;
        QUuid run;
        QDateTime start;
        std::int64_t next = 0;
    };

    // settingsFor(name): the station's [lab] settings.
    Lab(const QStringList& names, const std::function<lab::Settings(const QString&)>& settingsFor) {
        for (const QString& name : names) {
            auto m = std::make_unique<Member>();
            m->log = std::make_unique<labkit::OutboxLog>();
            m->station = std::make_unique<lab::Station>(settingsFor(name), m->log->Opener(),
                                                        labkit::QuickUploads());
            m->notes =
                std::make_unique<QSignalSpy>(m->station.get(), &lab::Station::CentralChanged);
            m->start = QDateTime::currentDateTimeUtc();
            m->station->RunStarted({QUuid::createUuid(), m->start, 100, 1.0, {}});
            m->run = m->station->RunId();
            members_.push_back(std::move(m));
        }
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (auto& m : members_) {
                const std::int64_t i = m->next++;
                const frames::ReplyFields raw{std::uint16_t(1000 + i % 997),
                                              std::int32_t(12000 - i % 4001),
                                              std::uint16_t(120 + i % 50)};
                m->station->ReadingTaken(labkit::Taken(i, raw, m->start.addMSecs(i * 100)));
            }
        });
        timer_.start(100);
    }

    void End() {
        timer_.stop();
        for (auto& m : members_)
            m->station->RunEnded(labkit::Ended(
                run::EndReason::LoadOff, m->start.addMSecs(m->next * 100), 0.5, 6.0, m->next));
    }

    const std::vector<std::unique_ptr<Member>>& Members() const { return members_; }

    // Every station has said `count` changes, the last one `reachable` (none: all is well).
    bool Said(int count, bool reachable) const {
        for (const auto& m : members_) {
            if (m->notes->count() != count) return false;
            if ((count == 0 ? true : m->notes->last()[0].toBool()) != reachable) return false;
        }
        return true;
    }
    // Every station's uploader gives a reason holding `text`.
    bool Failing(const QString& text) const {
        for (const auto& m : members_)
            if (!m->station->Uploader()->Note().contains(text)) return false;
        return true;
    }
    QString Notes() const {
        QStringList all;
        for (const auto& m : members_)
            for (const QList<QVariant>& n : *m->notes)
                all << QStringLiteral("%1 %2: %3")
                           .arg(m->station->Name(), n[0].toBool() ? "back" : "away",
                                n[1].toString());
        for (const auto& m : members_)
            all << QStringLiteral("%1 now: %2")
                       .arg(m->station->Name(), m->station->Uploader()->Note());
        return all.join(u'\n');
    }

private:
    std::vector<std::unique_ptr<Member>> members_;
    QTimer timer_;
};

qint64 Number(const PgCluster& c, const QString& sql) {
    try {
        return c.Query(sql, QStringLiteral("lab")).value(0).value(0).toLongLong();
    } catch (const std::exception&) {
        return -1;
    }
}

QString Text(const PgCluster& c, const QString& sql) {
    try {
        return c.Query(sql, QStringLiteral("lab")).value(0).value(0);
    } catch (const std::exception&) {
        return {};
    }
}

// The primary's standby `name` is streaming, and is its synchronous one when `sync`.
bool Streams(const PgCluster& primary, const QString& name, bool sync) {
    return Text(primary, QStringLiteral("SELECT sync_state FROM pg_stat_replication WHERE "
                                        "application_name = '%1' AND state = 'streaming'")
                             .arg(name)) == (sync ? QLatin1String("sync") : QLatin1String("async"));
}

// The standby has replayed everything the primary has written.
bool CaughtUp(const PgCluster& primary, const PgCluster& standby) {
    const QString written = Text(primary, QStringLiteral("SELECT pg_current_wal_lsn()"));
    return !written.isEmpty() &&
           Text(standby,
                QStringLiteral("SELECT pg_last_wal_replay_lsn() >= '%1'::pg_lsn").arg(written)) ==
               QLatin1String("t");
}

void SetSystem(const PgCluster& c, const QString& setting) {
    c.Query(QStringLiteral("ALTER SYSTEM SET %1").arg(setting));
    c.Query(QStringLiteral("SELECT pg_reload_conf()"));
}

// "host=A,B port=a,b": both servers, the first one first.
QString Both(const QString& firstDir, int firstPort, const QString& secondDir, int secondPort) {
    return QStringLiteral("host=%1,%2 port=%3,%4")
        .arg(firstDir, secondDir)
        .arg(firstPort)
        .arg(secondPort);
}

} // namespace

class CentralFailoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
    }

    // Stations with a role each, asking for synchronous replication, through a setting that
    // lists both servers with target_session_attrs=read-write.
    void stationsFollowFailoverAndSwitchover() {
        const QStringList names = {"st-1", "st-2", "st-3"};
        labkit::CentralStore store(names, central::SchemaVersion, true);
        QVERIFY2(store.IsReady(), qPrintable(store.Error()));
        PgCluster& a = store.Cluster();
        PgCluster b(false, true);
        QVERIFY2(b.MakeStandbyOf(a, "b") && b.Start(), qPrintable(b.Error()));
        QTRY_VERIFY_WITH_TIMEOUT(Streams(a, "b", false), 30000);
        SetSystem(a, "synchronous_standby_names = 'b'");
        QTRY_VERIFY_WITH_TIMEOUT(Streams(a, "b", true), 30000);

        const QString servers = Both(a.SocketDir(), a.Port(), b.SocketDir(), b.Port());
        Lab lab(names, [&](const QString& name) {
            lab::Settings s;
            s.station = name;
            s.central = servers + QStringLiteral(" user=%1 dbname=lab "
                                                 "target_session_attrs=read-write")
                                      .arg(name);
            s.requireSync = true;
            return s;
        });
        // Readings in the store, and whether every station has some there.
        auto stored = [&](const PgCluster& c) {
            return Number(c, "SELECT count(*) FROM lab.reading");
        };
        auto everyStation = [&](const PgCluster& c) {
            return Number(c, "SELECT count(DISTINCT station) FROM lab.reading") == 3;
        };
        QTRY_VERIFY_WITH_TIMEOUT(everyStation(a) && stored(a) >= 30, 20000);
        QVERIFY2(lab.Said(0, true), qPrintable(lab.Notes()));

        // Failover: the primary dies; until the standby is promoted no server takes writes.
        QVERIFY2(a.Kill(), qPrintable(a.Error()));
        QTRY_VERIFY2_WITH_TIMEOUT(lab.Said(1, false), qPrintable(lab.Notes()), 20000);
        QVERIFY2(b.Promote(), qPrintable(b.Error()));
        // The new primary has no standby yet: it commits without one, which these stations
        // do not count as sent.
        QTRY_VERIFY2_WITH_TIMEOUT(lab.Failing("does not replicate synchronously"),
                                  qPrintable(lab.Notes()), 20000);
        QVERIFY2(lab.Said(1, false), qPrintable(lab.Notes()));
        // The old primary comes back as the new one's synchronous standby.
        QVERIFY2(a.RewindToStandbyOf(b, "a") && a.Start(), qPrintable(a.Error()));
        QTRY_VERIFY2_WITH_TIMEOUT(Streams(b, "a", false), qPrintable(a.LogTail()), 30000);
        SetSystem(b, "synchronous_standby_names = 'a'");
        QTRY_VERIFY2_WITH_TIMEOUT(lab.Said(2, true), qPrintable(lab.Notes()), 30000);
        QVERIFY(Streams(b, "a", true));

        // Switchover: the primary is made read-only under the stations' open connections; it
        // refuses their batches and they look elsewhere, first finding no server that takes
        // writes.
        const qint64 beforeFence = stored(b);
        SetSystem(b, "default_transaction_read_only = on");
        QTRY_VERIFY2_WITH_TIMEOUT(lab.Said(3, false), qPrintable(lab.Notes()), 20000);
        for (const auto& m : lab.Members())
            QVERIFY2(m->notes->last()[1].toString().contains(QLatin1String("read-only")),
                     qPrintable(lab.Notes()));
        QTRY_VERIFY_WITH_TIMEOUT(CaughtUp(b, a), 30000);
        QVERIFY2(a.Promote(), qPrintable(a.Error()));
        QVERIFY(b.Stop());
        QVERIFY2(b.RewindToStandbyOf(a, "b") && b.Start(), qPrintable(b.Error()));
        QTRY_VERIFY2_WITH_TIMEOUT(Streams(a, "b", false), qPrintable(b.LogTail()), 30000);
        SetSystem(a, "synchronous_standby_names = 'b'");
        QTRY_VERIFY2_WITH_TIMEOUT(lab.Said(4, true), qPrintable(lab.Notes()), 30000);
        QVERIFY(stored(a) > beforeFence);

        lab.End();
        VerifyOnce(lab, a);
        QVERIFY2(lab.Said(4, true), qPrintable(lab.Notes()));

        // The readers' replica, once it has caught up, gives the same runs and exports.
        QTRY_VERIFY_WITH_TIMEOUT(CaughtUp(a, b), 30000);
        const QString onPrimary = a.Conninfo("postgres", "lab");
        const QString onReplica = b.Conninfo("postgres", "lab");
        const CliResult primaryRuns = RunCli({"runs", "--central=" + onPrimary, "--json"});
        const CliResult replicaRuns = RunCli({"runs", "--central=" + onReplica, "--json"});
        QVERIFY2(primaryRuns.exitCode == 0 && replicaRuns.exitCode == 0,
                 replicaRuns.err.constData());
        QCOMPARE(replicaRuns.out, primaryRuns.out);
        QCOMPARE(QJsonDocument::fromJson(replicaRuns.out).array().size(), 3);
        QTemporaryDir out;
        for (const auto& m : lab.Members()) {
            const QString id = m->run.toString(QUuid::WithoutBraces);
            const QString fromPrimary = out.filePath(id + "-primary.csv");
            const QString fromReplica = out.filePath(id + "-replica.csv");
            QCOMPARE(RunCli({"export", "--central=" + onPrimary, "--run", id, "-o", fromPrimary})
                         .exitCode,
                     0);
            const CliResult r =
                RunCli({"export", "--central=" + onReplica, "--run", id, "-o", fromReplica});
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QFile p(fromPrimary), q(fromReplica);
            QVERIFY(p.open(QIODevice::ReadOnly) && q.open(QIODevice::ReadOnly));
            const QByteArray rows = p.readAll();
            QCOMPARE(q.readAll(), rows);
            QVERIFY(rows.count('\n') > m->next);
        }
    }

    // Stations with a key each through a pooler in front of each server, listing both poolers:
    // a pooler whose server died still takes connections, and one in front of a standby
    // passes a batch that the standby refuses; the stations go on to the next pooler each time
    // and reach the promoted standby.
    void pooledStationsFollowFailover() {
        if (const QString why = PgPooler::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        labkit::CentralStore store(QStringList(), central::SchemaVersion, true);
        QVERIFY2(store.IsReady(), qPrintable(store.Error()));
        PgCluster& a = store.Cluster();
        const QStringList names = {"st-k1", "st-k2", "st-k3"};
        QMap<QString, QString> keys;
        {
            central::Connection admin;
            QVERIFY(admin.Open(store.AdminConninfo(), "t", 5000));
            const platform::Status ingest = central::AddIngestRole(admin, "lab_ingest");
            QVERIFY2(ingest, qPrintable(labkit::Why(ingest)));
            for (const QString& name : names) {
                keys[name] = central::NewStationKey();
                const platform::Status set = central::SetStationKey(admin, name, keys[name]);
                QVERIFY2(set, qPrintable(labkit::Why(set)));
            }
        }
        PgCluster b(false, true);
        QVERIFY2(b.MakeStandbyOf(a, "b") && b.Start(), qPrintable(b.Error()));
        QTRY_VERIFY_WITH_TIMEOUT(Streams(a, "b", false), 30000);
        SetSystem(a, "synchronous_standby_names = 'b'");
        QTRY_VERIFY_WITH_TIMEOUT(Streams(a, "b", true), 30000);
        PgPooler poolA(a, "lab", 3), poolB(b, "lab", 3);
        for (PgPooler* p : {&poolA, &poolB}) {
            p->AddUser("lab_ingest", "ingest-secret");
            QVERIFY2(p->Start(), qPrintable(p->Error()));
        }
        qputenv("PGPASSFILE", QFile::encodeName(poolA.WritePassFile()));
        const QString servers =
            Both(poolA.SocketDir(), poolA.Port(), poolB.SocketDir(), poolB.Port());
        Lab lab(names, [&](const QString& name) {
            lab::Settings s;
            s.station = name;
            s.central = servers + QStringLiteral(" user=lab_ingest dbname=lab");
            s.centralKey = keys[name];
            return s;
        });
        QTRY_VERIFY_WITH_TIMEOUT(Number(a, "SELECT count(DISTINCT station) FROM lab.reading") == 3,
                                 20000);
        QVERIFY(a.Kill());
        QTRY_VERIFY2_WITH_TIMEOUT(lab.Said(1, false), qPrintable(lab.Notes()), 20000);
        QVERIFY2(b.Promote(), qPrintable(b.Error()));
        QTRY_VERIFY2_WITH_TIMEOUT(lab.Said(2, true), qPrintable(lab.Notes() + poolB.Log()), 30000);
        lab.End();
        VerifyOnce(lab, b);
        qunsetenv("PGPASSFILE");
    }

    // The first server listed never answers (a host gone from the network, its packets
    // dropped): it is given up after the connect timeout and the station reaches the next.
    void aServerThatNeverAnswersIsPassedBy() {
        labkit::CentralStore store(QStringList{"st-1"});
        QVERIFY2(store.IsReady(), qPrintable(store.Error()));
        FreezeProxy gone(store.Cluster().SocketDir() +
                         QStringLiteral("/.s.PGSQL.%1").arg(store.Cluster().Port()));
        gone.Pull();
        Lab lab({"st-1"}, [&](const QString& name) {
            lab::Settings s;
            s.station = name;
            s.central = Both("127.0.0.1", gone.Port(), store.Cluster().SocketDir(),
                             store.Cluster().Port()) +
                        QStringLiteral(" user=st-1 dbname=lab");
            return s;
        });
        QTRY_VERIFY_WITH_TIMEOUT(lab.Members()[0]->next >= 20, 10000);
        lab.End();
        VerifyOnce(lab, store.Cluster());
    }

private:
    // The store holds every reading of every station's run once, as its log does, and the
    // runs have ended.
    void VerifyOnce(const Lab& lab, const PgCluster& c) {
        for (const auto& m : lab.Members()) {
            const QString id = m->run.toString(QUuid::WithoutBraces);
            QTRY_VERIFY2_WITH_TIMEOUT(
                Number(c, QStringLiteral("SELECT count(*) FROM lab.reading WHERE run_id = '%1'")
                              .arg(id)) == m->next &&
                    Text(c, QStringLiteral("SELECT ended_at IS NOT NULL FROM lab.run WHERE id = "
                                           "'%1'")
                                .arg(id)) == QLatin1String("t"),
                qPrintable(lab.Notes()), 30000);
            const auto local = lab::OutboxReadings(*m->log->Open(), m->run);
            QCOMPARE(local.size(), m->next);
            const auto rows = c.Query(QStringLiteral("SET extra_float_digits = 3; SELECT seq, "
                                                     "(extract(epoch FROM at) * 1000)::bigint, "
                                                     "voltage_v FROM lab.reading WHERE run_id = "
                                                     "'%1' ORDER BY seq")
                                          .arg(id),
                                      QStringLiteral("lab"));
            QCOMPARE(rows.size(), local.size());
            for (qsizetype i = 0; i < local.size(); ++i) {
                QCOMPARE(rows[i][0].toLongLong(), local[i].seq);
                QCOMPARE(rows[i][1].toLongLong(), local[i].atUtc.toMSecsSinceEpoch());
                QCOMPARE(rows[i][2].toDouble(), local[i].volts);
            }
        }
    }
};

QTEST_GUILESS_MAIN(CentralFailoverTest)
#include "test_central_failover.moc"
