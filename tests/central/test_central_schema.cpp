// The central store's schema against a real throwaway PostgreSQL: the migration run twice
// changes nothing, a station's role inserts its own station's rows and nothing else, reading
// nothing at all, and makes no partition for a month far from the server's clock.

#include "LabKit.h"
#include "central/Connection.h"
#include "central/Delivery.h"
#include "central/Migration.h"

#include <QtTest>
#include <cmath>

namespace {

const char* kRunA = "00000000-0000-4000-8000-00000000000a";
const char* kRunB = "00000000-0000-4000-8000-00000000000b";

QByteArray RunInsert(const char* id, const char* station) {
    return QByteArray("INSERT INTO lab.run (id, station, started_at, min_voltage_v, interval_ms) "
                      "VALUES ('") +
           id + "', '" + station + "', now(), 0.5, 200)";
}

QByteArray ReadingInsert(const char* run, int seq) {
    return QByteArray("INSERT INTO lab.reading VALUES ('") + run + "', " + QByteArray::number(seq) +
           ", now(), 1.5, 12.25, 18.3)";
}

} // namespace

class CentralSchemaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        store_ = std::make_unique<labkit::CentralStore>();
        QVERIFY2(store_->IsReady(), qPrintable(store_->Error()));
        for (auto* c : {&a_, &b_}) {
            const QString who = c == &a_ ? QStringLiteral("st-a") : QStringLiteral("st-b");
            const platform::Status open = c->Open(store_->StationConninfo(who), who, 10000);
            QVERIFY2(open, qPrintable(labkit::Why(open)));
        }
    }

    void migrationRunTwiceChangesNothing() {
        const QString objects = QStringLiteral(
            "SELECT (SELECT count(*) FROM pg_class WHERE relnamespace = 'lab'::regnamespace), "
            "(SELECT count(*) FROM pg_policy), (SELECT count(*) FROM pg_proc WHERE pronamespace "
            "= 'lab'::regnamespace), (SELECT count(*) FROM lab.schema_version), "
            "(SELECT count(*) FROM lab.station)");
        const auto before = store_->Query(objects);
        central::Connection admin;
        const platform::Status open =
            admin.Open(store_->AdminConninfo(), QStringLiteral("t"), 10000);
        QVERIFY2(open, qPrintable(labkit::Why(open)));
        const auto report = central::Migrate(admin);
        QVERIFY2(report, qPrintable(labkit::Why(report)));
        QCOMPARE(report->from, central::SchemaVersion);
        QCOMPARE(report->to, central::SchemaVersion);
        QVERIFY(report->applied.isEmpty());
        const platform::Status added =
            central::AddStation(admin, QStringLiteral("st-a"), QStringLiteral("st-a"));
        QVERIFY2(added, qPrintable(labkit::Why(added)));
        QCOMPARE(store_->Query(objects), before);
    }

    void newerSchemaIsRefused() {
        store_->Query(QStringLiteral("INSERT INTO lab.schema_version VALUES (%1, now(), 'later')")
                          .arg(central::SchemaVersion + 1));
        central::Connection admin;
        QVERIFY(admin.Open(store_->AdminConninfo(), QStringLiteral("t"), 10000));
        const auto migrated = central::Migrate(admin);
        store_->Query(QStringLiteral("DELETE FROM lab.schema_version WHERE version > %1")
                          .arg(central::SchemaVersion));
        QVERIFY(!migrated);
        QVERIFY2(migrated.problem().why.contains(QLatin1String("newer")),
                 qPrintable(labkit::Why(migrated)));
        QVERIFY(!migrated.problem().retry);
    }

    void readingBlocksCoverOnlyAnUnbrokenFront() {
        // 2100 readings with seq 100 missing: blocks stop before the gap, and go on once the
        // missing reading is in.
        const QString run = QStringLiteral("5e1f0000-0000-4000-8000-0000000000b1");
        store_->Query(QStringLiteral("INSERT INTO lab.run (station, id, started_at, min_voltage_v, "
                                     "interval_ms) VALUES ('st-a', '%1', now(), 10, 100)")
                          .arg(run));
        const QString readings = QStringLiteral(
            "INSERT INTO lab.reading (station, run_id, seq, at, current_a, voltage_v, power_w) "
            "SELECT 'st-a', '%1', g, now() + g * interval '1 s', 1, 12 - g * 0.001, 12 FROM "
            "generate_series(0, 2100) AS g WHERE %2");
        store_->Query(readings.arg(run, QStringLiteral("g <> 100")));
        const QString fill =
            QStringLiteral("SELECT lab.fill_reading_blocks('st-a', '%1')").arg(run);
        const QString blocks =
            QStringLiteral("SELECT size, count(*), sum(n), min(vmin)::numeric(6,3) FROM "
                           "lab.reading_block WHERE run_id = '%1' GROUP BY size ORDER BY size")
                .arg(run);
        QCOMPARE(store_->Query(fill), (QList<QStringList>{{"3"}}));
        QCOMPARE(store_->Query(blocks), (QList<QStringList>{{"32", "3", "96", "11.905"}}));
        store_->Query(readings.arg(run, QStringLiteral("g = 100")));
        store_->Query(fill);
        QCOMPARE(store_->Query(blocks), (QList<QStringList>{{"32", "65", "2080", "9.921"},
                                                            {"1024", "2", "2048", "9.953"}}));
        QCOMPARE(store_->Query(fill), (QList<QStringList>{{"0"}})); // nothing new: nothing added
    }

    // Uploads keep a run's blocks themselves, with no call of lab.fill_reading_blocks: batches
    // that end mid-block and the next that completes it, one sent again, one with a reading
    // missing and the one that brings it. Each step's blocks are those a direct sum of the
    // run's readings gives.
    void uploadsKeepTheBlocks() {
        const QUuid run = QUuid::fromString(QStringLiteral("5e1f0000-0000-4000-8000-0000000000c1"));
        const QString id = run.toString(QUuid::WithoutBraces);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        central::RunRow row;
        row.id = run;
        row.station = QStringLiteral("st-a");
        row.startedUtc = start;
        row.minVoltage = 10;
        row.intervalMs = 100;
        // (first seq, last seq, a seq left out or -1; blocks of 32 and of 1024 kept after it)
        const QList<std::tuple<int, int, int, int, int>> steps{
            {0, 49, -1, 1, 0},         // ends mid-block
            {50, 70, -1, 2, 0},        // completes it, ends mid-block again
            {71, 1100, -1, 34, 1},     // completes the first block of 1024
            {50, 70, -1, 34, 1},       // sent again: nothing changes
            {1101, 1300, 1200, 37, 1}, // seq 1200 missing: blocks stop before it
            {1301, 1400, -1, 37, 1},   // after the gap: still stopped
            {1200, 1200, -1, 43, 1},   // the missing reading: blocks go on to the end
            {1401, 2100, -1, 65, 2},
        };
        const QString counts = QStringLiteral("SELECT count(*) FILTER (WHERE size = 32), "
                                              "count(*) FILTER (WHERE size = 1024) FROM "
                                              "lab.reading_block WHERE run_id = '%1'")
                                   .arg(id);
        // Blocks that differ from the sum of their readings, or leave one out.
        const QString wrong =
            QStringLiteral(
                "SELECT count(*) FROM lab.reading_block b, LATERAL (SELECT min(at) AS t0, max(at) "
                "AS "
                "t1, min(voltage_v) AS vmin, max(voltage_v) AS vmax, min(current_a) AS amin, "
                "max(current_a) AS amax, min(power_w) AS wmin, max(power_w) AS wmax, count(*) AS n "
                "FROM lab.reading r WHERE r.station = b.station AND r.run_id = b.run_id AND r.seq "
                ">= "
                "b.block * b.size AND r.seq < (b.block + 1) * b.size) a WHERE b.run_id = '%1' AND "
                "((b.t0, b.t1, b.vmin, b.vmax, b.amin, b.amax, b.wmin, b.wmax, b.n) IS DISTINCT "
                "FROM "
                "(a.t0, a.t1, a.vmin, a.vmax, a.amin, a.amax, a.wmin, a.wmax, a.n) OR a.n <> "
                "b.size)")
                .arg(id);
        for (const auto& [first, last, missing, small, large] : steps) {
            central::Batch batch;
            batch.station = QStringLiteral("st-a");
            batch.runs = {row};
            for (int seq = first; seq <= last; ++seq) {
                if (seq == missing) continue;
                // Values that go up and down, so a block's lowest and highest are anywhere in it.
                const double wave = std::sin(seq * 0.7) + 0.01 * (seq % 13);
                batch.readings.append({run, seq, start.addMSecs(100LL * seq), 1.5 + wave,
                                       12 - 0.001 * seq + wave, 18 + 3 * wave});
            }
            const central::Delivery d = central::Deliver(a_, batch, QString(), false, 10000);
            const QString where = QStringLiteral("%1..%2").arg(first).arg(last);
            QVERIFY2(d.outcome == central::Delivery::Outcome::Committed,
                     qPrintable(where + QStringLiteral(": ") + d.problem.Text()));
            QCOMPARE(store_->Query(counts),
                     (QList<QStringList>{{QString::number(small), QString::number(large)}}));
            QCOMPARE(store_->Query(wrong), (QList<QStringList>{{QStringLiteral("0")}}));
        }
        QCOMPARE(
            store_->Query(QStringLiteral("SELECT lab.fill_reading_blocks('st-a', '%1')").arg(id)),
            (QList<QStringList>{{QStringLiteral("0")}})); // nothing left for it to add
        // The store is shared with the tests after: this run goes again.
        store_->Query(QStringLiteral("DELETE FROM lab.reading_block WHERE run_id = '%1'; DELETE "
                                     "FROM lab.reading WHERE run_id = '%1'; DELETE FROM lab.run "
                                     "WHERE id = '%1'")
                          .arg(id));
    }

    void rightsOfTheLabPage() {
        // Who may do what, tried as each group role: (statement, allowed).
        const QString run = QStringLiteral("5e1f0000-0000-4000-8000-0000000000b1");
        const QList<std::tuple<QString, QString, bool>> cases{
            {"drenavo_reader", "SELECT count(*) FROM lab.reading_block", true},
            {"drenavo_reader",
             QStringLiteral("SELECT lab.fill_reading_blocks('st-a', '%1')").arg(run), true},
            {"drenavo_station",
             QStringLiteral("SELECT lab.fill_reading_blocks('st-a', '%1')").arg(run), false},
            {"drenavo_reader",
             "INSERT INTO lab.remote_stop (who, station, sent) VALUES ('x', 'st-a', true)", false},
            {"drenavo_supervisor",
             "INSERT INTO lab.remote_stop (who, station, sent) VALUES ('x', 'st-a', true)", true},
            {"drenavo_supervisor", "SELECT count(*) FROM lab.run", true},
            {"drenavo_supervisor",
             "INSERT INTO lab.remote_stop (who, station, sent, recorded_by) VALUES ('x', 'st-a', "
             "true, 'someone')",
             false},
            {"drenavo_supervisor", "DELETE FROM lab.remote_stop", false},
        };
        for (const auto& [role, sql, allowed] : cases) {
            bool ran = true;
            try {
                // A connection of its own for each: the role goes with it.
                store_->Query(QStringLiteral("SET ROLE %1; %2").arg(role, sql));
            } catch (const std::exception&) {
                ran = false;
            }
            QVERIFY2(ran == allowed, qPrintable(role + QStringLiteral(": ") + sql));
        }
        QCOMPARE(store_->Query(QStringLiteral("SELECT who, recorded_by FROM lab.remote_stop")),
                 (QList<QStringList>{{"x", "postgres"}}));
        // The store is shared with the tests after: this run goes again.
        store_->Query(QStringLiteral("DELETE FROM lab.remote_stop; DELETE FROM lab.reading_block "
                                     "WHERE run_id = '%1'; DELETE FROM lab.reading WHERE run_id "
                                     "= '%1'; DELETE FROM lab.run WHERE id = '%1'")
                          .arg(run));
    }

    void badStationNamesAreRefused() {
        central::Connection admin;
        QVERIFY(admin.Open(store_->AdminConninfo(), QStringLiteral("t"), 10000));
        QVERIFY(!central::AddStation(admin, QStringLiteral("a'; DROP TABLE lab.run; --"),
                                     QStringLiteral("x")));
        // A role name is quoted, whatever it holds.
        const platform::Status quoted =
            central::AddStation(admin, QStringLiteral("st-q"), QStringLiteral("we\"ird role"));
        QVERIFY2(quoted, qPrintable(labkit::Why(quoted)));
        QCOMPARE(store_->Query(QStringLiteral("SELECT role FROM lab.station WHERE name = 'st-q'")),
                 QList<QStringList>{{QStringLiteral("we\"ird role")}});
    }

    // What each station may do, in order (later rows build on earlier ones).
    void stationRights_data() {
        QTest::addColumn<bool>("asA");
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("refusal"); // empty: allowed
        const QString denied = QStringLiteral("42501");
        QTest::newRow("own run") << true << RunInsert(kRunA, "st-a") << QString();
        QTest::newRow("other station's run") << true << RunInsert(kRunB, "st-b") << denied;
        QTest::newRow("b's own run") << false << RunInsert(kRunB, "st-b") << QString();
        QTest::newRow("own reading") << true << ReadingInsert(kRunA, 0) << QString();
        // The run id is the station's own: a reading names its station (by default the
        // role's), and there is no such run of st-b.
        const QString noSuchRun = QStringLiteral("23503");
        QTest::newRow("reading into another's run")
            << false << ReadingInsert(kRunA, 1) << noSuchRun;
        QTest::newRow("reading named as another station's")
            << false
            << QByteArray("INSERT INTO lab.reading (station, run_id, seq, at, current_a, "
                          "voltage_v, power_w) VALUES ('st-a', '") +
                   kRunA + "', 1, now(), 1, 1, 1)"
            << denied;
        QTest::newRow("the same reading again")
            << true << ReadingInsert(kRunA, 0) + " ON CONFLICT DO NOTHING" << QString();
        QTest::newRow("event into another's run")
            << true
            << QByteArray("INSERT INTO lab.event VALUES ('") + kRunB + "', 0, now(), 'x', '')"
            << noSuchRun;
        QTest::newRow("a run with another station's id, as its own")
            << true << RunInsert(kRunB, "st-a") << QString();
        QTest::newRow("upload as another station")
            << true
            << QByteArray("SELECT lab.upload('st-b', NULL, '[]', '{}', '{}', '{}', '{}', '{}', "
                          "'{}', '{}', '{}', '{}', '{}', '{}', 0)")
            << denied;
        QTest::newRow("upload with a made-up key")
            << true
            << QByteArray(
                   "SELECT lab.upload('st-b', 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', "
                   "'[]', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', "
                   "0)")
            << QStringLiteral("28000");
        QTest::newRow("straight into a partition")
            << true
            << QByteArray("INSERT INTO lab.reading_default VALUES ('") + kRunA +
                   "', 5, now(), 1, 1, 1)"
            << denied;
        for (const char* table : {"run", "reading", "event", "station", "schema_version"})
            QTest::newRow(qPrintable(QStringLiteral("read %1").arg(QLatin1String(table))))
                << true << QByteArray("SELECT count(*) FROM lab.") + table << denied;
        QTest::newRow("change a run") << true << QByteArray("UPDATE lab.run SET ah = 9") << denied;
        QTest::newRow("delete readings") << true << QByteArray("DELETE FROM lab.reading") << denied;
        QTest::newRow("register itself")
            << false << QByteArray("INSERT INTO lab.station VALUES ('st-z', 'st-b')") << denied;
        QTest::newRow("read the station keys")
            << false << QByteArray("SELECT key_sha256 FROM lab.station") << denied;
    }
    void stationRights() {
        QFETCH(bool, asA);
        QFETCH(QByteArray, sql);
        QFETCH(QString, refusal);
        central::Connection& c = asA ? a_ : b_;
        const auto r = c.Exec(sql);
        if (refusal.isEmpty()) {
            QVERIFY2(r, qPrintable(labkit::Why(r)));
        } else {
            QVERIFY2(!r, sql.constData());
            QCOMPARE(c.SqlState(), refusal);
        }
    }

    // The one change a station makes: ending its own run, once.
    void endingRuns() {
        const QByteArray end =
            QByteArray("SELECT lab.end_run('") + kRunA + "', now(), 'load off', '', 1.25, 15.5, 1)";
        const auto byOther = b_.Exec(end);
        QVERIFY2(byOther, qPrintable(labkit::Why(byOther)));
        QCOMPARE(byOther->Text(0, 0), QStringLiteral("f"));
        QCOMPARE(
            store_->Query(QStringLiteral("SELECT ended_at IS NULL FROM lab.run WHERE id = '%1'")
                              .arg(QLatin1String(kRunA))),
            QList<QStringList>{{QStringLiteral("t")}});
        QCOMPARE(a_.Exec(end)->Text(0, 0), QStringLiteral("t"));
        QCOMPARE(a_.Exec(end)->Text(0, 0), QStringLiteral("f"));
        QCOMPARE(
            store_->Query(QStringLiteral("SELECT end_reason, ah, wh FROM lab.run WHERE id = '%1'")
                              .arg(QLatin1String(kRunA))),
            (QList<QStringList>{
                {QStringLiteral("load off"), QStringLiteral("1.25"), QStringLiteral("15.5")}}));
    }

    // A station can make the partitions of the months around the server's clock only: 2,000
    // months asked for, none made; a time that is none is refused with a clear error.
    void partitionsOnlyForMonthsNearTheServersClock() {
        const QString partitions = QStringLiteral(
            "SELECT count(*) FROM pg_inherits WHERE inhparent = 'lab.reading'::regclass");
        const QString before = store_->Query(partitions)[0][0];
        const auto flood = a_.Exec(
            "SELECT count(*) FILTER (WHERE lab.month_ready(make_timestamptz(2100 + g / 12, 1 + g % "
            "12, 1, 0, 0, 0, 'UTC'))) FROM generate_series(0, 1999) g");
        QVERIFY2(flood, qPrintable(labkit::Why(flood)));
        QCOMPARE(flood->Text(0, 0), QStringLiteral("0"));
        const auto past = a_.Exec("SELECT lab.month_ready('1999-01-01T00:00:00Z')");
        QCOMPARE(past->Text(0, 0), QStringLiteral("f"));
        QCOMPARE(store_->Query(partitions)[0][0], before);

        for (const char* none : {"NULL", "'infinity'", "'-infinity'"}) {
            const auto r = a_.Exec(QByteArray("SELECT lab.month_ready(") + none + "::timestamptz)");
            QVERIFY2(!r, none);
            const QString why = r.problem().why;
            QVERIFY2(why.contains(QLatin1String("lab.month_ready")) &&
                         (why.contains(QLatin1String("NULL")) ||
                          why.contains(QLatin1String("no reading's time"))),
                     qPrintable(why));
        }

        // The months around the server's clock: made when missing (the migration made this
        // month's and the next), and readings of them land there.
        QCOMPARE(a_.Exec("SELECT lab.month_ready(now() - interval '1 month')")->Text(0, 0),
                 QStringLiteral("t"));
        QCOMPARE(store_->Query(partitions)[0][0].toInt(), before.toInt() + 1);
        QVERIFY(a_.Exec(QByteArray("INSERT INTO lab.reading VALUES ('") + kRunA +
                        "', 7, now(), 1, 1, 1), ('" + kRunA +
                        "', 8, '2101-03-01T00:00:00Z', 1, "
                        "1, 1)")
                    .ok());
        QCOMPARE(store_->Query(QStringLiteral(
                     "SELECT seq, tableoid::regclass = ('lab.reading_' || to_char(now() AT TIME "
                     "ZONE 'UTC', 'YYYY_MM'))::regclass FROM lab.reading WHERE seq IN (7, 8) "
                     "ORDER BY seq")),
                 (QList<QStringList>{{QStringLiteral("7"), QStringLiteral("t")},
                                     {QStringLiteral("8"), QStringLiteral("f")}}));
        QCOMPARE(store_->Query(QStringLiteral(
                     "SELECT tableoid::regclass::text FROM lab.reading WHERE seq = 8"))[0][0],
                 QStringLiteral("lab.reading_default"));
    }

    // A store made by the first schema, with a run in it, is brought up to date: its rows keep
    // their station, and the labels and keys are in place.
    void firstSchemaIsBroughtUpToDate() {
        labkit::CentralStore old({QStringLiteral("st-a")}, 1);
        QVERIFY2(old.IsReady(), qPrintable(old.Error()));
        old.Query(
            QStringLiteral(
                "INSERT INTO lab.run (id, station, started_at, min_voltage_v, interval_ms) VALUES "
                "('%1', 'st-a', now(), 1, 200); INSERT INTO lab.reading VALUES ('%1', 0, now(), 1, "
                "2, "
                "2); INSERT INTO lab.event VALUES ('%1', 0, now(), 'started', '')")
                .arg(QLatin1String(kRunA)));
        central::Connection admin;
        QVERIFY(admin.Open(old.AdminConninfo(), QStringLiteral("t"), 10000));
        const auto report = central::Migrate(admin);
        QVERIFY2(report, qPrintable(labkit::Why(report)));
        QCOMPARE(report->from, 1);
        QCOMPARE(report->to, central::SchemaVersion);
        QCOMPARE(old.Query(QStringLiteral(
                     "SELECT (SELECT station FROM lab.reading), (SELECT station FROM lab.event), "
                     "(SELECT labels::text FROM lab.run)")),
                 (QList<QStringList>{
                     {QStringLiteral("st-a"), QStringLiteral("st-a"), QStringLiteral("{}")}}));
    }

private:
    std::unique_ptr<labkit::CentralStore> store_;
    central::Connection a_;
    central::Connection b_;
};

QTEST_GUILESS_MAIN(CentralSchemaTest)
#include "test_central_schema.moc"
