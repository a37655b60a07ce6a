// A station's uploads to a real throwaway PostgreSQL: every reading arrives once and as it was
// taken, whatever happens to the store on the way (killed and restarted, refusing, a batch
// committed whose note was lost, the log locked by Clear while the store is down, another
// station taking the run's id); also for stations that share one ingest role through a pooler.

#include "FreezeProxy.h"
#include "LabKit.h"
#include "PgPooler.h"
#include "central/Connection.h"
#include "central/Migration.h"
#include "central/SqlArrays.h"
#include "central/Uploader.h"
#include "lab/OutboxWriter.h"
#include "lab/Station.h"
#include "platform/Clock.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

lab::Settings SettingsFor(const QString& station, const QString& conninfo) {
    lab::Settings s;
    s.station = station;
    s.central = conninfo;
    return s;
}

frames::ReplyFields Raw(std::int64_t i) {
    const auto ma = std::uint16_t(1000 + i % 997);
    const std::int32_t mv = 12000 - std::int32_t(i % 4001);
    return {ma, mv, std::uint16_t(qint64(ma) * mv / 100000)};
}

// Drives a station as a run would: a start, readings `gapMs` apart (served by the event loop,
// so the station's signals arrive meanwhile), an end.
class RunFeed {
public:
    explicit RunFeed(lab::Station& station, const run::Labels& labels = {}) : station_(station) {
        start_ = QDateTime::currentDateTimeUtc();
        station_.RunStarted({QUuid::createUuid(), start_, 200, 10.5, labels});
        id_ = station_.RunId();
    }
    void Feed(int count, int gapMs = 5) {
        for (int k = 0; k < count; ++k) {
            station_.ReadingTaken(labkit::Taken(next_, Raw(next_), start_.addMSecs(next_ * 200),
                                                next_ * 0.001, next_ * 0.01));
            ++next_;
            if (gapMs > 0) QTest::qWait(gapMs);
        }
    }
    void End(run::EndReason why = run::EndReason::LoadOff) {
        station_.RunEnded(labkit::Ended(why, start_.addMSecs(next_ * 200), 1.5, 18.25, next_));
    }
    QUuid Id() const { return id_; }
    std::int64_t Count() const { return next_; }

private:
    lab::Station& station_;
    QDateTime start_;
    QUuid id_;
    std::int64_t next_ = 0;
};

} // namespace

class CentralUploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        store_ = std::make_unique<labkit::CentralStore>(
            QStringList{QStringLiteral("st-a"), QStringLiteral("st-b")});
        QVERIFY2(store_->IsReady(), qPrintable(store_->Error()));
    }

    void init() {
        // Every test leaves the store running, whatever it did to it.
        if (store_ && !store_->Cluster().Running()) QVERIFY(store_->Cluster().Start());
    }

    // Texts that hold the array syntax's own characters arrive as they were, and so do numbers
    // and times, through the very statements the uploader sends.
    void valuesSurviveTheTrip() {
        central::Connection c;
        const platform::Status open = c.Open(store_->AdminConninfo(), QStringLiteral("t"), 5000);
        QVERIFY2(open, qPrintable(labkit::Why(open)));
        const QList<QByteArray> texts = {"",           "NULL",        "a,b",     "{x}",
                                         "say \"hi\"", "back\\slash", " blank ", "ünïcode"};
        const auto t =
            c.Exec("SELECT x FROM unnest($1::text[]) WITH ORDINALITY AS u(x, i) ORDER BY i",
                   {central::ArrayLiteral(texts)});
        QVERIFY2(t, qPrintable(labkit::Why(t)));
        QCOMPARE(t->Count(), int(texts.size()));
        for (int i = 0; i < t->Count(); ++i) {
            QVERIFY(!t->IsNull(i, 0));
            QCOMPARE(t->Bytes(i, 0), texts[i]);
        }
        const QList<double> numbers = {0.1, 12.345, 65.535, 1e-7, 0.0, 6553.5, 1.0 / 3};
        for (double v : numbers) {
            const auto n = c.Exec("SELECT $1::float8 = $2::float8",
                                  {central::NumberText(v), QByteArray::number(v, 'g', 17)});
            QCOMPARE(n->Text(0, 0), QStringLiteral("t"));
        }
        const QDateTime local(QDate(2026, 3, 29), QTime(2, 30, 0, 123), Qt::OffsetFromUTC, 19800);
        const auto at = c.Exec("SELECT (extract(epoch FROM $1::timestamptz) * 1000)::bigint",
                               {central::TimeText(local)});
        QCOMPARE(at->Text(0, 0).toLongLong(), local.toMSecsSinceEpoch());
    }

    void everyReadingArrivesOnce() {
        labkit::OutboxLog log;
        QVERIFY(log.IsReady());
        lab::Station station(SettingsFor("st-a", store_->StationConninfo("st-a")), log.Opener(),
                             labkit::QuickUploads());
        QSignalSpy notes(&station, &lab::Station::CentralChanged);
        RunFeed run(station);
        run.Feed(300, 0);
        run.End(run::EndReason::Protection);
        VerifyDelivered(log, run);
        QCOMPARE(
            store_->Query(QStringLiteral("SELECT station, end_reason, ah, wh, readings, "
                                         "interval_ms, min_voltage_v FROM lab.run WHERE id = '%1'")
                              .arg(run.Id().toString(QUuid::WithoutBraces))),
            (QList<QStringList>{{"st-a", "tripped", "1.5", "18.25", "300", "200", "10.5"}}));
        QCOMPARE(store_->Query(QStringLiteral("SELECT string_agg(kind, ',' ORDER BY seq) FROM "
                                              "lab.event WHERE run_id = '%1'")
                                   .arg(run.Id().toString(QUuid::WithoutBraces))),
                 (QList<QStringList>{{"started,tripped"}}));
        QCOMPARE(notes.count(), 0);
    }

    // The store killed (-9) mid-run and started again: the run goes on, the outage is said
    // once, and nothing is lost or doubled.
    void storeKilledMidRun() {
        labkit::OutboxLog log;
        lab::Station station(SettingsFor("st-a", store_->StationConninfo("st-a")), log.Opener(),
                             labkit::QuickUploads());
        QSignalSpy notes(&station, &lab::Station::CentralChanged);
        RunFeed run(station);
        run.Feed(100);
        QTRY_VERIFY_WITH_TIMEOUT(CentralCount(run) > 0, 20000);
        QVERIFY2(store_->Cluster().Kill(), qPrintable(store_->Cluster().Error()));
        run.Feed(150);
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 1, 20000);
        QCOMPARE(notes[0][0].toBool(), false);
        QVERIFY2(notes[0][1].toString().contains(QLatin1String("unreachable")),
                 qPrintable(notes[0][1].toString()));
        QVERIFY(!station.CentralReachable());
        run.Feed(50); // still down: more failures, no more notes
        QVERIFY2(store_->Cluster().Start(), qPrintable(store_->Cluster().Error()));
        run.Feed(100);
        run.End();
        VerifyDelivered(log, run);
        QCOMPARE(notes.count(), 2);
        QCOMPARE(notes[1][0].toBool(), true);
        QVERIFY(station.Note().isEmpty());
    }

    // The cable between station and store pulled mid-run, in the middle of a batch: the server
    // takes the batch and never hears of the station's connection again. The hung statement is
    // given up, the outage said once; once the cable is back the same readings are sent again
    // and arrive once.
    void cablePulledMidRun() {
        FreezeProxy proxy(store_->Cluster().SocketDir() +
                          QStringLiteral("/.s.PGSQL.%1").arg(store_->Cluster().Port()));
        QVERIFY(proxy.Port() > 0);
        auto options = labkit::QuickUploads();
        options.statementTimeoutMs = 1500;
        options.connectTimeoutMs = 1500;
        options.idleInTransactionMs = 2000;
        labkit::OutboxLog log;
        lab::Station station(
            SettingsFor(
                "st-a",
                QStringLiteral("host=127.0.0.1 port=%1 user=st-a dbname=lab").arg(proxy.Port())),
            log.Opener(), options);
        QSignalSpy notes(&station, &lab::Station::CentralChanged);
        RunFeed run(station);
        run.Feed(60);
        QTRY_VERIFY2_WITH_TIMEOUT(CentralCount(run) > 0, qPrintable(station.Note()), 20000);
        proxy.PullAfter("SELECT lab.upload");
        run.Feed(100);
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 1, 20000);
        QVERIFY2(notes[0][1].toString().contains(QLatin1String("unreachable")),
                 qPrintable(notes[0][1].toString()));
        proxy.PlugIn();
        run.Feed(40);
        run.End();
        VerifyDelivered(log, run);
        // Told from the uploader's thread: it may come a moment after the rows are in.
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 2, 10000);
        QCOMPARE(notes[1][0].toBool(), true);
    }

    // The store committed a batch but the station never noted it (killed in between, here a
    // note that fails once): the batch is sent again and the store keeps one of each.
    void batchSentTwiceIsKeptOnce() {
        labkit::OutboxLog log;
        {
            lab::OutboxWriter writer(log.Opener());
            writer.Start();
            const QUuid id = QUuid::createUuid();
            central::RunRow r;
            r.id = id;
            r.station = QStringLiteral("st-a");
            r.startedUtc = QDateTime::currentDateTimeUtc();
            r.intervalMs = 200;
            writer.Put(lab::RunBegun{r});
            for (int i = 0; i < 120; ++i)
                writer.Put(labkit::Reading(id, i, r.startedUtc));
            QVERIFY(writer.Flush(10000));
            run_ = id;
        }
        // Acknowledges nothing the first time it is asked.
        class ForgetfulOnce : public lab::OutboxBacklog {
        public:
            using OutboxBacklog::OutboxBacklog;
            platform::Status Acknowledge(const central::Batch& b) override {
                if (!forgot_) {
                    forgot_ = true;
                    return platform::Problem::Fault(QStringLiteral("note the upload"),
                                                    QStringLiteral("killed before the note"));
                }
                return OutboxBacklog::Acknowledge(b);
            }

        private:
            bool forgot_ = false;
        };
        auto options = labkit::QuickUploads();
        options.conninfo = store_->StationConninfo("st-a");
        options.maxRows = 50;
        std::atomic<int> made{0};
        const lab::LogOpener opener = log.Opener();
        central::Uploader uploader(options,
                                   [&]() -> platform::Result<std::unique_ptr<central::Backlog>> {
                                       if (++made == 1)
                                           return std::unique_ptr<central::Backlog>(
                                               std::make_unique<ForgetfulOnce>(opener()));
                                       return std::unique_ptr<central::Backlog>(
                                           std::make_unique<lab::OutboxBacklog>(opener()));
                                   });
        QSignalSpy notes(&uploader, &central::Uploader::ReachableChanged);
        uploader.Start();
        QTRY_COMPARE_WITH_TIMEOUT(uploader.ReadingsSent(), 120, 20000);
        QCOMPARE(CentralReadings(run_), 120);
        QVERIFY(made >= 2); // the forgetful source was given up and opened afresh
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 2, 5000); // said, then well again
        QCOMPARE(notes[0][0].toBool(), false);
        QVERIFY2(notes[0][1].toString().contains(QLatin1String("killed before the note")),
                 qPrintable(notes[0][1].toString()));
        const auto outbox = lab::OutboxReadings(*log.Open(), run_);
        QCOMPARE(store_->Readings(run_).size(), outbox.size());
    }

    // A store that refuses the rows (the station's name is not its role's) is said once,
    // keeps everything, and takes it all once it is set right.
    void refusedUploadWaitsForTheFix() {
        labkit::OutboxLog log;
        lab::Station station(SettingsFor("st-c", store_->StationConninfo("st-b")), log.Opener(),
                             labkit::QuickUploads());
        QSignalSpy notes(&station, &lab::Station::CentralChanged);
        RunFeed run(station);
        run.Feed(40);
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 1, 20000);
        QVERIFY2(notes[0][1].toString().contains(QLatin1String("refuses")),
                 qPrintable(notes[0][1].toString()));
        store_->Query(QStringLiteral("INSERT INTO lab.station VALUES ('st-c', 'st-c'); "
                                     "UPDATE lab.station SET role = 'st-x' WHERE name = 'st-b'; "
                                     "UPDATE lab.station SET role = 'st-b' WHERE name = 'st-c'"));
        run.Feed(40);
        run.End();
        VerifyDelivered(log, run);
        QCOMPARE(notes.count(), 2);
        store_->Query(QStringLiteral("UPDATE lab.station SET role = 'st-c' WHERE name = 'st-c'; "
                                     "UPDATE lab.station SET role = 'st-b' WHERE name = 'st-b'"));
    }

    // Station B's run id is public (its live state). While B is offline, A takes it for a run,
    // a reading and an end of its own: B's own run, readings and end all arrive all the same,
    // and A's rows stay A's.
    void aRunIdTakenByAnotherStationBlocksNothing() {
        labkit::OutboxLog log;
        const QUuid id = QUuid::createUuid();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        {
            lab::OutboxWriter writer(log.Opener());
            writer.Start();
            central::RunRow r;
            r.id = id;
            r.station = QStringLiteral("st-b");
            r.startedUtc = start;
            r.intervalMs = 200;
            writer.Put(lab::RunBegun{r});
            for (int i = 0; i < 80; ++i)
                writer.Put(labkit::Reading(id, i, start));
            r.endedUtc = start.addSecs(20);
            r.endReason = QStringLiteral("load off");
            r.readings = 80;
            writer.Put(lab::RunFinished{r});
            QVERIFY(writer.Flush(10000));
        }
        central::Connection a;
        QVERIFY(a.Open(store_->StationConninfo("st-a"), QStringLiteral("a"), 5000));
        const QByteArray stolen = central::UuidText(id);
        for (const QByteArray& sql :
             {QByteArray("INSERT INTO lab.run (id, station, started_at, min_voltage_v, "
                         "interval_ms) VALUES ($1, 'st-a', now(), 1, 200)"),
              QByteArray("INSERT INTO lab.reading VALUES ($1, 0, now(), 9, 9, 9)"),
              QByteArray("SELECT lab.end_run($1, now(), 'load off', '', 0, 0, 1)")}) {
            const auto r = a.Exec(sql, {stolen});
            QVERIFY2(r, qPrintable(labkit::Why(r)));
        }
        lab::Station b(SettingsFor("st-b", store_->StationConninfo("st-b")), log.Opener(),
                       labkit::QuickUploads());
        QTRY_COMPARE_WITH_TIMEOUT(
            store_->Query(QStringLiteral("SELECT count(*), bool_and(r.ended_at IS NOT NULL) FROM "
                                         "lab.reading g JOIN lab.run r ON r.station = g.station "
                                         "AND r.id = g.run_id WHERE g.station = 'st-b' AND "
                                         "g.run_id = '%1'")
                              .arg(QString::fromLatin1(stolen))),
            (QList<QStringList>{{QStringLiteral("80"), QStringLiteral("t")}}), 20000);
        const QList<central::ReadingRow> local = lab::OutboxReadings(*log.Open(), id);
        const QList<central::ReadingRow> remote = store_->Readings(id, QStringLiteral("st-b"));
        QCOMPARE(remote.size(), local.size());
        for (qsizetype i = 0; i < local.size(); ++i) {
            QCOMPARE(remote[i].seq, local[i].seq);
            QCOMPARE(remote[i].atUtc, local[i].atUtc);
            QCOMPARE(remote[i].volts, local[i].volts);
        }
        QCOMPARE(store_->Readings(id, QStringLiteral("st-a")).size(), 1);
        QVERIFY(b.Note().isEmpty());
    }

    // Many stations through a pooler as one shared ingest role, each proving itself with its
    // own key: a station's run (with its labels) arrives under its own name; a wrong key is
    // refused without showing it; the ingest role can do nothing but hand in batches; and the
    // server sees no more connections than the pooler keeps.
    void stationsWithKeysThroughAPooler() {
        if (const QString why = PgPooler::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        central::Connection admin;
        QVERIFY(admin.Open(store_->AdminConninfo(), QStringLiteral("t"), 5000));
        const QString key1 = central::NewStationKey();
        const QString key2 = central::NewStationKey();
        for (const platform::Status& done :
             {central::AddIngestRole(admin, QStringLiteral("lab_ingest")),
              central::SetStationKey(admin, QStringLiteral("st-k1"), key1),
              central::SetStationKey(admin, QStringLiteral("st-k2"), key2)})
            QVERIFY2(done, qPrintable(labkit::Why(done)));
        PgPooler pooler(store_->Cluster(), QStringLiteral("lab"), 3);
        pooler.AddUser(QStringLiteral("lab_ingest"), QStringLiteral("ingest-secret"));
        QVERIFY2(pooler.Start(), qPrintable(pooler.Error()));
        qputenv("PGPASSFILE", QFile::encodeName(pooler.WritePassFile()));
        const QString through = pooler.Conninfo(QStringLiteral("lab_ingest"));

        labkit::OutboxLog log;
        lab::Settings s = SettingsFor("st-k1", through);
        s.centralKey = key1;
        lab::Station station(s, log.Opener(), labkit::QuickUploads());
        const run::Labels labels{{QStringLiteral("cell"), QStringLiteral("B7-12")},
                                 {QStringLiteral("cycle"), QStringLiteral("14")}};
        RunFeed run(station, labels);
        run.Feed(120, 2);
        run.End();
        VerifyDelivered(log, run);
        QCOMPARE(store_->Query(QStringLiteral("SELECT station, labels->>'cell', labels->>'cycle' "
                                              "FROM lab.run WHERE id = '%1'")
                                   .arg(run.Id().toString(QUuid::WithoutBraces))),
                 (QList<QStringList>{
                     {QStringLiteral("st-k1"), QStringLiteral("B7-12"), QStringLiteral("14")}}));

        labkit::OutboxLog otherLog;
        lab::Settings wrong = SettingsFor("st-k2", through);
        wrong.centralKey = key1;
        lab::Station impostor(wrong, otherLog.Opener(), labkit::QuickUploads());
        QSignalSpy notes(&impostor, &lab::Station::CentralChanged);
        RunFeed stolen(impostor);
        stolen.Feed(5, 0);
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 1, 20000);
        const QString note = notes[0][1].toString();
        QVERIFY2(note.contains(QLatin1String("not registered with this key")), qPrintable(note));
        QVERIFY(!note.contains(key1) && !note.contains(QLatin1String("ingest-secret")));
        QCOMPARE(CentralCount(stolen), 0);

        central::Connection ingest;
        const platform::Status open = ingest.Open(through, QStringLiteral("t"), 5000);
        QVERIFY2(open, qPrintable(labkit::Why(open)));
        for (const char* sql :
             {"SELECT count(*) FROM lab.run", "SELECT count(*) FROM lab.station",
              "INSERT INTO lab.run (id, station, started_at, min_voltage_v, interval_ms) VALUES "
              "(gen_random_uuid(), 'st-k2', now(), 1, 1)",
              "SELECT lab.month_ready(now())",
              "SELECT lab.end_run(gen_random_uuid(), now(), 'x', '', 0, 0, 0)"}) {
            const auto r = ingest.Exec(sql);
            QVERIFY2(!r, sql);
            QCOMPARE(ingest.SqlState(), QStringLiteral("42501"));
            QVERIFY(!r.problem().retry);
        }
        QVERIFY(store_
                    ->Query(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                           "usename = 'lab_ingest'"))[0][0]
                    .toInt() <= 3);
        qunsetenv("PGPASSFILE");
    }

    // "Clear" empties the log's readings while the store is down, and holds the log's write
    // lock longer than the outbox waits for it: the outbox keeps every reading and the store
    // gets them all once it is back.
    void clearWhileTheStoreIsDown() {
        labkit::OutboxLog log;
        lab::Station station(SettingsFor("st-a", store_->StationConninfo("st-a")), log.Opener(),
                             labkit::QuickUploads());
        RunFeed run(station);
        run.Feed(50);
        QTRY_VERIFY_WITH_TIMEOUT(CentralCount(run) > 0, 20000);
        QVERIFY(store_->Cluster().Stop());
        run.Feed(50);

        auto clear = log.Open();
        auto exec = [&](const QString& sql) {
            TADOQuery q;
            q.SetConnection(clear.get());
            q.SetSQL(sql);
            q.ExecSQL();
        };
        for (int i = 0; i < 20; ++i)
            exec(QStringLiteral("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values "
                                "(%1,' 12.00','1.00',' 12.00','x')")
                     .arg(i));
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        exec(QStringLiteral("delete from Drenavo"));
        const qint64 lockedAt = platform::MonotonicMs();
        while (platform::MonotonicMs() - lockedAt < 3000)
            run.Feed(1, 20);
        exec(QStringLiteral("COMMIT"));
        run.Feed(30);
        run.End();
        QVERIFY(station.Writer().Flush(20000));
        QCOMPARE(lab::OutboxReadings(*log.Open(), run.Id()).size(), run.Count());
        QVERIFY(store_->Cluster().Start());
        VerifyDelivered(log, run);
    }

private:
    qint64 CentralCount(const RunFeed& run) const { return CentralReadings(run.Id()); }
    // (Run ids are unique in these tests but the one that takes another station's.)
    qint64 CentralReadings(const QUuid& id) const {
        try {
            return store_
                ->Query(QStringLiteral("SELECT count(*) FROM lab.reading WHERE run_id = '%1'")
                            .arg(id.toString(QUuid::WithoutBraces)))
                .value(0)
                .value(0)
                .toLongLong();
        } catch (const std::exception&) {
            return -1;
        }
    }

    // The store holds the run's readings exactly as the outbox does, and the run has ended.
    void VerifyDelivered(const labkit::OutboxLog& log, const RunFeed& run) {
        const QString id = run.Id().toString(QUuid::WithoutBraces);
        auto ended = [&] {
            try {
                return store_
                           ->Query(QStringLiteral(
                                       "SELECT ended_at IS NOT NULL FROM lab.run WHERE id = '%1'")
                                       .arg(id))
                           .value(0)
                           .value(0) == QLatin1String("t");
            } catch (const std::exception&) {
                return false;
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended() && CentralCount(run) == run.Count(), 30000);
        const QList<central::ReadingRow> local = lab::OutboxReadings(*log.Open(), run.Id());
        const QList<central::ReadingRow> remote = store_->Readings(run.Id());
        QCOMPARE(local.size(), run.Count());
        QCOMPARE(remote.size(), local.size());
        for (qsizetype i = 0; i < local.size(); ++i) {
            QCOMPARE(remote[i].seq, std::int64_t(i));
            QCOMPARE(remote[i].seq, local[i].seq);
            QCOMPARE(remote[i].atUtc, local[i].atUtc);
            QCOMPARE(remote[i].amps, local[i].amps);
            QCOMPARE(remote[i].volts, local[i].volts);
            QCOMPARE(remote[i].watts, local[i].watts);
            QCOMPARE(local[i].volts, run::Volts(Raw(i)));
        }
    }

    std::unique_ptr<labkit::CentralStore> store_;
    QUuid run_;
};

QTEST_GUILESS_MAIN(CentralUploadTest)
#include "test_central_upload.moc"
