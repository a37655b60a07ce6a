// The lab commands of drenavo-cli: their options and texts, and the program itself against a
// throwaway central store (central init, runs, export --central).

#include "CliProcess.h"
#include "LabKit.h"
#include "central/Migration.h"
#include "cli/CentralTexts.h"
#include "lab/Station.h"
#include "store/ADOConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Builds one fixed listing whose numbers the text tests trace. It starts at 08:00 UTC and has
// 472000 readings whether or not it ended. Only the ended listing gets an end time, reason, ah and
// wh, so the open one shows how missing values are rendered.
central::RunListing Listing(bool ended) {
    central::RunListing r;
    r.id = QUuid(QStringLiteral("6f1c2a9e-0000-4000-8000-000000000001"));
    r.station = QStringLiteral("bench-3");
    r.startedUtc = QDateTime(QDate(2026, 11, 1), QTime(8, 0), Qt::UTC);
    // 3600 + 62 s is 3662 s, which the table shows as 01:01:02: the open run's duration, measured
    // up to its last reading.
    r.lastReadingUtc = r.startedUtc.addSecs(3600 + 62);
    if (ended) {
        // 26*3600 + 14*60 + 3 is 94443 s, shown as 26:14:03, so hours are not wrapped at 24.
        r.endedUtc = r.startedUtc.addSecs(26 * 3600 + 14 * 60 + 3);
        r.endReason = QStringLiteral("tripped");
        // The table shows 12.3456 as 12.346 (three decimals) and 150.2 as 150.20 (two), while the
        // JSON keeps the full 12.3456.
        r.ah = 12.3456;
        r.wh = 150.2;
    }
    r.readings = 472000;
    return r;
}

} // namespace

// Some slots call the parsing and formatting functions directly. The slots that open with
// PgCluster::Unavailable() run the command line as a process against the store built by Store(),
// and they skip when no cluster can be started.
class CentralCliTest : public QObject {
    Q_OBJECT

private slots:
    // A row whose expected value is an invalid QDateTime must be refused. Date-only and date-time
    // texts are expected in local time, while the Z and offset forms are UTC. moments() compares
    // epoch milliseconds, so both kinds of expected value work.
    void moments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: refused
        const QDateTime now(QDate(2026, 11, 8), QTime(12, 0), Qt::UTC);
        // Kept in a member because moments() needs the same fixed "now" that the relative rows
        // below were computed from.
        now_ = now;
        QTest::newRow("date") << "2026-11-01" << QDate(2026, 11, 1).startOfDay();
        QTest::newRow("date time")
            << "2026-11-01 09:30" << QDateTime(QDate(2026, 11, 1), QTime(9, 30));
        QTest::newRow("utc") << "2026-11-01T09:30:15Z"
                             << QDateTime(QDate(2026, 11, 1), QTime(9, 30, 15), Qt::UTC);
        // 09:30 at +02:00 is 07:30 UTC.
        QTest::newRow("offset") << "2026-11-01T09:30+02:00"
                                << QDateTime(QDate(2026, 11, 1), QTime(7, 30), Qt::UTC);
        // Counts back from now_: 2026-11-08 12:00 UTC minus 7 days is 2026-11-01 12:00 UTC.
        QTest::newRow("days back") << "7d" << now.addDays(-7);
        // 36 h back from noon on the 8th is midnight UTC on the 7th.
        QTest::newRow("hours back") << "36h" << now.addSecs(-36 * 3600);
        QTest::newRow("minutes back") << "90m" << now.addSecs(-90 * 60);
        QTest::newRow("nonsense") << "last week" << QDateTime();
        // Month 13 must be refused, not rolled over into the next year.
        QTest::newRow("bad date") << "2026-13-01" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void moments() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // ParseWhen returns an optional, and its presence must match whether the row expects a
        // valid time.
        const auto when = cli::ParseWhen(text, now_);
        QCOMPARE(when.has_value(), expected.isValid());
        // Comparing epoch milliseconds lets a local expected value match an equal UTC result.
        if (when) QCOMPARE(when->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void runsOptions() {
        const QDateTime now = QDateTime::currentDateTime();
        // Mixes the spaced form with the "--since=..." form of an option with a value.
        const auto ok = cli::ParseRunsOptions(
            {"--central", "service=lab", "--station", "st-1", "--since=2026-11-01", "--json"}, now);
        QVERIFY2(ok.options, qPrintable(ok.error));
        QCOMPARE(ok.options->conninfo, QStringLiteral("service=lab"));
        QCOMPARE(ok.options->filter.station, QStringLiteral("st-1"));
        // Only --since was given, so until must stay unset.
        QVERIFY(ok.options->filter.since && !ok.options->filter.until);
        QVERIFY(ok.options->json);
        // --central alone: the settings' store; the next option is not taken for its value.
        const auto bare = cli::ParseRunsOptions({"--central", "--json"}, now);
        // conninfoGiven tells "--central" with no value (use the settings' store) apart from no
        // --central at all. "--json" here must not be taken as the conninfo.
        QVERIFY(bare.options && bare.options->conninfoGiven && bare.options->conninfo.isEmpty());
        // An unparsable time, a missing value and an unknown option are each refused, and the
        // error must name the first argument given.
        for (const QStringList& bad :
             {QStringList{"--since", "soon"}, QStringList{"--station"}, QStringList{"--bogus"}}) {
            const auto p = cli::ParseRunsOptions(bad, now);
            QVERIFY2(!p.options && p.error.contains(bad[0]), qPrintable(p.error));
        }
        // --role applies to the --station before it. A station without --role gets its own name as
        // its role, which gives a->a and b->rb.
        const auto init =
            cli::ParseCentralInitOptions({"--station", "a", "--station=b", "--role", "rb"});
        QVERIFY2(init.options, qPrintable(init.error));
        QList<std::pair<QString, QString>> roles;
        for (const cli::StationLogin& s : init.options->stations)
            roles.append({s.name, s.role});
        QCOMPARE(roles, (QList<std::pair<QString, QString>>{{"a", "a"}, {"b", "rb"}}));
        // A --role with no --station before it is refused.
        QVERIFY(!cli::ParseCentralInitOptions({"--role", "r"}).options);
        // --ingest-role values are collected into a list. A station given a --key-file has an
        // empty role.
        const auto keyed = cli::ParseCentralInitOptions(
            {"--ingest-role", "ing", "--station", "k", "--key-file", "/tmp/k.key"});
        QVERIFY2(keyed.options, qPrintable(keyed.error));
        QCOMPARE(keyed.options->ingestRoles, QStringList{"ing"});
        QCOMPARE(keyed.options->stations.first().keyFile, QStringLiteral("/tmp/k.key"));
        QVERIFY(keyed.options->stations.first().role.isEmpty());
        // A role and a key file on the same station are refused, with an error containing "not
        // both".
        const auto both = cli::ParseCentralInitOptions(
            {"--station", "k", "--role", "r", "--key-file", "/tmp/k.key"});
        QVERIFY2(!both.options && both.error.contains("not both"), qPrintable(both.error));
    }

    void runsTexts() {
        const QString table = cli::RunsTable({Listing(true), Listing(false)});
        // Empty parts are dropped, so the three lines are one header plus one row per listing.
        const QStringList lines = table.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].contains(QLatin1String("26:14:03")) &&
                     lines[1].contains(QLatin1String("tripped")) &&
                     lines[1].contains(QLatin1String("12.346")) &&
                     lines[1].contains(QLatin1String("150.20")),
                 qPrintable(lines[1]));
        // A run whose station died: no end, lasting to its last reading.
        QVERIFY2(lines[2].contains(QLatin1String("(no end)")) &&
                     lines[2].contains(QLatin1String("01:01:02")),
                 qPrintable(lines[2]));
        // The same two listings as JSON; the array keeps their order.
        const QJsonArray json =
            QJsonDocument::fromJson(cli::RunsJson({Listing(true), Listing(false)}).toUtf8())
                .array();
        QCOMPARE(json.size(), 2);
        // Times are ISO text with milliseconds and a Z suffix.
        QCOMPARE(json[0][QStringLiteral("started")].toString(),
                 QStringLiteral("2026-11-01T08:00:00.000Z"));
        // durationS is the seconds from start to end of the ended run: 94443.
        QCOMPARE(json[0][QStringLiteral("durationS")].toDouble(), 26 * 3600 + 14 * 60 + 3.0);
        QCOMPARE(json[0][QStringLiteral("ah")].toDouble(), 12.3456);
        // The keys must be present with null values; a missing key gives undefined, and isNull()
        // is false for undefined.
        QVERIFY(json[1][QStringLiteral("ended")].isNull());
        QVERIFY(json[1][QStringLiteral("endReason")].isNull());
        // The reading count is reported even for a run without an end.
        QCOMPARE(json[1][QStringLiteral("readings")].toInteger(), 472000);
    }

    void initTwiceAndStations() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        Store();
        // A new, empty database, so the first init migrates from schema version 0.
        store_->Cluster().CreateDatabase(QStringLiteral("fresh"));
        const QString conninfo = store_->Cluster().Conninfo("postgres", "fresh");
        const QStringList args = {"central",   "init", "--central", conninfo,
                                  "--station", "st-n", "--role",    "role-n"};
        const CliResult first = RunCli(args);
        QCOMPARE(first.exitCode, 0);
        // The first init reports its migration from 0 to central::SchemaVersion.
        QVERIFY2(first.out.contains(
                     QStringLiteral("schema version 0 -> %1").arg(central::SchemaVersion).toUtf8()),
                 first.out.constData());
        // Running the same init again succeeds and says "already". The station table still holds
        // exactly one row, so the station is not duplicated.
        const CliResult second = RunCli(args);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.out.contains("already"), second.out.constData());
        QCOMPARE(store_->Cluster().Query("SELECT name, role FROM lab.station", "fresh"),
                 (QList<QStringList>{{"st-n", "role-n"}}));

        // A station with a key: written once to its file (the station's alone), kept after.
        QTemporaryDir keys;
        const QString keyFile = keys.filePath("st-k.key");
        const QStringList keyed = {"central",       "init",     "--central", conninfo,
                                   "--ingest-role", "ingest-n", "--station", "st-k",
                                   "--key-file",    keyFile};
        const CliResult made = RunCli(keyed);
        QVERIFY2(made.exitCode == 0, made.err.constData());
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The key is read without surrounding whitespace and must be 43 characters long.
        const QByteArray key = file.readAll().trimmed();
        QCOMPARE(key.size(), 43);
        // The key file must carry no group or other read permission.
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The key goes only to its file, never to standard output.
        QVERIFY(!made.out.contains(key));
        // A second init with the key file already present still succeeds, and the stored key is
        // kept (the check below uses the same file).
        QCOMPARE(RunCli(keyed).exitCode, 0);
        // The store must keep no role for a key-only station, and only the key's sha256 rather
        // than the key itself. psql reports true as "t".
        QCOMPARE(store_->Cluster().Query(
                     QStringLiteral("SELECT role IS NULL, key_sha256 = sha256('%1') FROM "
                                    "lab.station WHERE name = 'st-k'")
                         .arg(QString::fromLatin1(key)),
                     "fresh"),
                 (QList<QStringList>{{"t", "t"}}));
        // The ingest role given by --ingest-role must be made a member of drenavo_ingest.
        QCOMPARE(store_->Cluster().Query("SELECT pg_has_role('ingest-n', 'drenavo_ingest', "
                                         "'MEMBER')",
                                         "fresh"),
                 (QList<QStringList>{{"t"}}));
        // Once others may read the key file, init refuses with exit 1 and tells the user to run
        // chmod 600.
        file.setPermissions(file.permissions() | QFile::ReadOther);
        const CliResult open = RunCli(keyed);
        QCOMPARE(open.exitCode, 1);
        QVERIFY2(open.err.contains("chmod 600"), open.err.constData());
        // A password written into the conninfo is refused as a usage error (exit 2), and it is
        // echoed to neither stream.
        const CliResult secret =
            RunCli({"central", "init", "--central", conninfo + " password=Hunter2x"});
        QCOMPARE(secret.exitCode, 2); // a command line that cannot be followed
        QVERIFY(!secret.err.contains("Hunter2x") && !secret.out.contains("Hunter2x"));
        // An unreachable server gives exit 1, with the error prefixed by the command name.
        const CliResult down = RunCli({"runs", "--central", "host=/nonexistent port=1"});
        QCOMPARE(down.exitCode, 1);
        QVERIFY2(down.err.startsWith("drenavo-cli runs: cannot reach the central store"),
                 down.err.constData());
    }

    // A run uploaded by a station, listed and exported by the command line: the export holds
    // the same rows the station's log would show.
    void runsAndExport() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        Store();
        labkit::OutboxLog log;
        lab::Settings s;
        s.station = QStringLiteral("st-a");
        // The station uploads with its own login, while the listing and exports below use the
        // admin conninfo.
        s.central = store_->StationConninfo("st-a");
        central::Uploader::Options quick;
        // A 100 ms upload period keeps the waits below short.
        quick.periodMs = 100;
        lab::Station station(s, log.Opener(), quick);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        const QUuid id = QUuid::createUuid();
        // The note label starts with '=' and holds quotes and a comma, so the CSV header's
        // escaping is exercised.
        station.RunStarted(
            {id, start, 200, 10.0,
             run::Labels{{QStringLiteral("cell"), QStringLiteral("B7-12")},
                         {QStringLiteral("cycle"), QStringLiteral("14")},
                         {QStringLiteral("note"), QStringLiteral("=2+3, \"warm\"")}}});
        // The raw fields become the export's columns, as traced at the checks below: 12345 mV and
        // 1235 mA give 12.35 and 1.24, and 152 gives 15.2.
        const frames::ReplyFields raw[] = {{1235, 12345, 152}, {2000, 11995, 240}, {5, -1, 0}};
        // Readings 200 ms apart, numbered 0 to 2.
        for (int i = 0; i < 3; ++i)
            station.ReadingTaken(labkit::Taken(i, raw[i], start.addMSecs(200 * i)));
        // The run ends one second after its start with reason LoadOff and 3 readings.
        station.RunEnded(labkit::Ended(run::EndReason::LoadOff, start.addSecs(1), 0.25, 3.5, 3));
        const QString admin = store_->AdminConninfo();
        // Waits up to 20 s for the uploader to deliver the run's end.
        QTRY_VERIFY_WITH_TIMEOUT(
            store_->Query("SELECT count(*) FROM lab.run WHERE ended_at IS NOT NULL")[0][0] == "1",
            20000);

        // --since 1d counts back a day from now, which covers the run just made.
        const CliResult listed = RunCli({"runs", "--central=" + admin, "--json", "--since", "1d"});
        QCOMPARE(listed.exitCode, 0);
        const QJsonArray runs = QJsonDocument::fromJson(listed.out).array();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0][QStringLiteral("id")].toString(), id.toString(QUuid::WithoutBraces));
        // The end reason is listed in words: LoadOff becomes "load off".
        QCOMPARE(runs[0][QStringLiteral("endReason")].toString(), QStringLiteral("load off"));
        QCOMPARE(runs[0][QStringLiteral("readings")].toInteger(), 3);
        QCOMPARE(runs[0][QStringLiteral("labels")][QStringLiteral("cell")].toString(),
                 QStringLiteral("B7-12"));
        // A station filter that matches nothing still prints a JSON array, "[]", and not empty
        // output.
        QCOMPARE(
            RunCli({"runs", "--central=" + admin, "--json", "--station", "st-b"}).out.trimmed(),
            QByteArray("[]"));
        // Every run of a cell, of a cell's cycle; a label no run carries finds none.
        for (const auto& [labels, found] :
             {std::pair{QStringList{"--label", "cell=B7-12"}, 1},
              std::pair{QStringList{"--label", "cell=B7-12", "--label", "cycle=014"}, 1},
              std::pair{QStringList{"--label", "cell=B7-13"}, 0},
              std::pair{QStringList{"--label", "cell=B7-12", "--label", "cycle=15"}, 0}}) {
            // Several --label options must all match. "cycle=014" matches the stored 14 just as
            // "cycle=14" would.
            const CliResult r =
                RunCli(QStringList{"runs", "--central=" + admin, "--json"} + labels);
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(QJsonDocument::fromJson(r.out).array().size(), found);
        }
        // The table lists a run's labels as key=value pairs separated by spaces.
        const CliResult table = RunCli({"runs", "--central=" + admin, "--label", "cell=B7-12"});
        QVERIFY2(table.out.contains("cell=B7-12 cycle=14"), table.out.constData());
        // "colour=red" is refused with exit 2, unlike "cell=B7-13" above, which lists nothing and
        // succeeds.
        QCOMPARE(RunCli({"runs", "--central=" + admin, "--label", "colour=red"}).exitCode, 2);
        // An --until before the run began lists nothing.
        QCOMPARE(
            RunCli({"runs", "--central=" + admin, "--json", "--until", "2000-01-01"}).out.trimmed(),
            QByteArray("[]"));

        QTemporaryDir out;
        const QString csv = out.filePath("run.csv");
        // The output format follows the file name given to -o: run.csv here, run.pdf below.
        const CliResult exported = RunCli({"export", "--central=" + admin, "--run",
                                           id.toString(QUuid::WithoutBraces), "-o", csv});
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Lines end in CRLF, so after splitting on '\n' each keeps its '\r'. Hence the trimmed()
        // calls and the "\r" inside the expected lines.
        const QList<QByteArray> all = file.readAll().split('\n');
        // The run's header first: what it was, and what it tested (a formula kept as text).
        QCOMPARE(all[0].trimmed(), "Run," + id.toByteArray(QUuid::WithoutBraces));
        QCOMPARE(all[1].trimmed(), QByteArray("Station,st-a"));
        QVERIFY(all.contains("Cell,B7-12\r"));
        QVERIFY(all.contains("Cycle,14\r"));
        // The note's leading '=' is prefixed with a quote mark so that it stays text. The field is
        // quoted and its inner quotes are doubled.
        QVERIFY2(all.contains("Note,\"'=2+3, \"\"warm\"\"\"\r"), all.join('|').constData());
        // A blank line (just "\r") ends the run header. indexOf returns -1 when it is missing,
        // which makes titles 0, hence the check that follows.
        const qsizetype titles = all.indexOf("\r") + 1;
        QVERIFY(titles > 0);
        const QList<QByteArray> lines = all.mid(titles);
        QCOMPARE(lines[0].trimmed(), QByteArray("ID,VolVal,CurVal,PowVal,Date"));
        // The readings as the window shows them: 12345 mV is 12.35, 1235 mA 1.24, -1 mV -0.00.
        QVERIFY2(lines[1].startsWith("0,12.35,1.24,15.2,"), lines[1].constData());
        // 11995 mV rounds to 12.00 and prints as "12"; 2000 mA gives "2"; 240 gives "24".
        QVERIFY2(lines[2].startsWith("1,12,2,24,"), lines[2].constData());
        // 5 mA rounds up to 0.01, and -1 mV keeps its sign as "-0".
        QVERIFY2(lines[3].startsWith("2,-0,0.01,0,"), lines[3].constData());

        const QString pdf = out.filePath("run.pdf");
        const CliResult report = RunCli({"export", "--central=" + admin, "--run",
                                         id.toString(QUuid::WithoutBraces), "-o", pdf});
        QVERIFY2(report.exitCode == 0, report.err.constData());
        QFile pdfFile(pdf);
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        // Only the PDF signature at the start of the file is checked.
        QVERIFY(pdfFile.read(5) == "%PDF-");

        // An id with braces is accepted, and an id no run has gives exit 1 with "has no run".
        const CliResult missing = RunCli(
            {"export", "--central=" + admin, "--run", QUuid::createUuid().toString(), "-o", csv});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("has no run"), missing.err.constData());
        // --central without --run is a usage error, exit 2.
        const CliResult unpaired = RunCli({"export", "--central", "-o", csv});
        QCOMPARE(unpaired.exitCode, 2);
        QVERIFY2(unpaired.err.contains("--central and --run ID go together"),
                 unpaired.err.constData());

        // Another station holding the same id: the export asks which, and takes --station.
        store_->Query(QStringLiteral("INSERT INTO lab.run (id, station, started_at, ended_at, "
                                     "min_voltage_v, interval_ms) VALUES ('%1', 'st-b', now(), "
                                     "now(), 1, 200)")
                          .arg(id.toString(QUuid::WithoutBraces)));
        // Once st-b also has a run with this id, the export refuses with exit 1, names both
        // stations and points to --station.
        const CliResult twice = RunCli({"export", "--central=" + admin, "--run",
                                        id.toString(QUuid::WithoutBraces), "-o", csv});
        QCOMPARE(twice.exitCode, 1);
        QVERIFY2(twice.err.contains("st-a, st-b") && twice.err.contains("--station"),
                 twice.err.constData());
        // --station settles which of the two runs to export.
        QCOMPARE(RunCli({"export", "--central=" + admin, "--run", id.toString(QUuid::WithoutBraces),
                         "--station", "st-a", "-o", csv})
                     .exitCode,
                 0);
    }

    // The store's state at a glance: every station's last upload and backlog, its runs without
    // an end, the partitions; a quiet station makes the status fail for a lab's monitoring.
    void centralStatus() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        Store();
        const QString admin = store_->AdminConninfo();
        labkit::OutboxLog log;
        lab::Settings s;
        s.station = QStringLiteral("st-b");
        s.central = store_->StationConninfo("st-b");
        central::Uploader::Options quick;
        quick.periodMs = 100;
        lab::Station station(s, log.Opener(), quick);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // The run is never ended, so the status must count one open run for st-b.
        station.RunStarted({QUuid::createUuid(), start, 200, 10.0});
        for (int i = 0; i < 4; ++i)
            station.ReadingTaken(labkit::Taken(i, {1000, 12000, 120}, start.addMSecs(200 * i)));
        // Waits until all four readings have reached the store.
        QTRY_VERIFY_WITH_TIMEOUT(
            store_->Query("SELECT count(*) FROM lab.reading WHERE station = 'st-b'")[0][0] == "4",
            20000);

        const CliResult json = RunCli({"central", "status", "--central=" + admin, "--json"});
        QVERIFY2(json.exitCode == 0, json.err.constData());
        const QJsonObject all = QJsonDocument::fromJson(json.out).object();
        QJsonObject b;
        // The store is shared across slots and may list other stations, so st-b is picked out by
        // name.
        for (const QJsonValue& v : all[QStringLiteral("stations")].toArray())
            if (v[QStringLiteral("station")].toString() == QLatin1String("st-b")) b = v.toObject();
        QVERIFY(!b[QStringLiteral("lastUpload")].isNull());
        // Everything has been uploaded, so st-b's backlog is 0.
        QCOMPARE(b[QStringLiteral("backlog")].toInteger(), 0);
        QCOMPARE(b[QStringLiteral("openRuns")].toInteger(), 1);
        QStringList partitions;
        for (const QJsonValue& v : all[QStringLiteral("partitions")].toArray())
            partitions << v[QStringLiteral("partition")].toString();
        QVERIFY2(partitions.contains(QStringLiteral("lab.reading_default")),
                 qPrintable(partitions.join(u' ')));
        // The default reading partition must be listed, among at least three partitions.
        QVERIFY(partitions.size() >= 3);

        // st-b uploaded just now; st-a last two hours ago: quiet.
        store_->Query(QStringLiteral("UPDATE lab.station SET last_upload_at = now() - interval '2 "
                                     "hours' WHERE name = 'st-a'"));
        // st-a's last upload, two hours back, is older than --stale 1h. The status exits 3 and
        // names only st-a on stderr, and it still prints the full table on stdout.
        const CliResult quiet =
            RunCli({"central", "status", "--central=" + admin, "--stale", "1h"});
        QCOMPARE(quiet.exitCode, 3);
        QVERIFY2(quiet.err.contains("st-a") && !quiet.err.contains("st-b"), quiet.err.constData());
        QVERIFY2(quiet.out.contains("STATION") && quiet.out.contains("lab.reading_default"),
                 quiet.out.constData());
        // With every station's last upload set to now, the same check passes.
        store_->Query(QStringLiteral("UPDATE lab.station SET last_upload_at = now()"));
        QCOMPARE(RunCli({"central", "status", "--central=" + admin, "--stale", "1h"}).exitCode, 0);
        // An unparsable --stale is a usage error, exit 2.
        QCOMPARE(RunCli({"central", "status", "--central=" + admin, "--stale", "soon"}).exitCode,
                 2);
    }

    // A store that lost a span (rows gone, as after a failover of a store that replicates
    // asynchronously, or an older backup restored) gets it back from the station's log with
    // central resend: the readings, events and runs of the span, kept once; sent again, nothing
    // changes.
    void resendASpanTheStoreLost() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        Store();
        labkit::OutboxLog log;
        lab::Settings s;
        s.station = QStringLiteral("st-a");
        s.central = store_->StationConninfo("st-a");
        central::Uploader::Options quick;
        quick.periodMs = 100;
        // All the readings lie ten minutes in the past.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-600);
        QUuid runs[2];
        {
            // The station exists only inside this block. Drain waits up to 20 s for its uploads to
            // finish before the station is destroyed.
            lab::Station station(s, log.Opener(), quick);
            // Two runs: 20 s of readings 200 ms apart, and 10 s of them from 30 s on.
            for (int r = 0; r < 2; ++r) {
                // Run 0 starts at start, run 1 at start + 30 s.
                const QDateTime begun = start.addSecs(30 * r);
                // 100 readings 200 ms apart span 20 s, and 50 span 10 s.
                const int count = r == 0 ? 100 : 50;
                station.RunStarted({QUuid::createUuid(), begun, 200, 1.0,
                                    run::Labels{{QStringLiteral("cell"), QStringLiteral("C-9")}}});
                runs[r] = station.RunId();
                for (int i = 0; i < count; ++i)
                    station.ReadingTaken(labkit::Taken(i, {std::uint16_t(1000 + i), 12000 - i, 120},
                                                       begun.addMSecs(200 * i)));
                // Run 0 ends at +20 s and run 1 at +40 s.
                station.RunEnded(labkit::Ended(run::EndReason::LoadOff, begun.addMSecs(200 * count),
                                               0.25, 3.5, count));
            }
            QVERIFY(station.Drain(20000));
        }
        auto count = [&](const QString& sql) { return store_->Query(sql)[0][0].toLongLong(); };
        const QString both = QStringLiteral("('%1', '%2')")
                                 .arg(runs[0].toString(QUuid::WithoutBraces),
                                      runs[1].toString(QUuid::WithoutBraces));
        // Both runs together hold four events in the store.
        const std::int64_t events = count("SELECT count(*) FROM lab.event WHERE run_id IN " + both);
        QCOMPARE(events, 4);
        // The store loses 10 s to 45 s: the first run's last 50 readings and its end event, the
        // second run whole, and (as a store put back from an older copy) the runs' blocks.
        const QString since = start.addSecs(10).toString(Qt::ISODateWithMs);
        const QString until = start.addSecs(45).toString(Qt::ISODateWithMs);
        // Removes both runs' readings and events in [+10 s, +45 s), all of both runs' reading
        // blocks, and run 1's row. The span covers run 0's readings 50 to 99, its end event at +20
        // s, and every reading and event of run 1.
        store_->Query(
            QStringLiteral("DELETE FROM lab.reading WHERE at >= '%1' AND at < '%2' AND "
                           "run_id IN %3; DELETE FROM lab.event WHERE at >= '%1' AND at "
                           "< '%2' AND run_id IN %3; DELETE FROM lab.reading_block WHERE run_id "
                           "IN %3; DELETE FROM lab.run WHERE id = '%4'")
                .arg(since, until, both, runs[1].toString(QUuid::WithoutBraces)));
        // What remains is run 0's first 50 readings, from 0 to 9.8 s.
        QCOMPARE(count("SELECT count(*) FROM lab.reading WHERE run_id IN " + both), 50);

        // The station's log is opened with the password taken from this variable.
        qputenv("DRENAVO_DB_PASSWORD", labkit::OutboxLog::Password().toUtf8());
        const QStringList resend = {"central", "resend",  "--db", log.Path(), "--central",
                                    s.central, "--since", since,  "--until",  until};
        // The second round must report the same counts and change nothing, so rows sent again are
        // kept once.
        for (int round = 0; round < 2; ++round) {
            const CliResult r = RunCli(resend);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            // 50 + 50 readings are resent. The 3 events are run 0's end and run 1's two, and all
            // lie in the span.
            QVERIFY2(r.out.startsWith("sent 100 readings and 3 events of 2 runs (stations: st-a)"),
                     r.out.constData());
            for (const QUuid& id : runs) {
                // Each run's readings in the store must match the station's log one by one, in
                // order.
                const auto local = lab::OutboxReadings(*log.Open(), id);
                const auto remote = store_->Readings(id);
                QCOMPARE(remote.size(), local.size());
                for (qsizetype i = 0; i < local.size(); ++i) {
                    QCOMPARE(remote[i].seq, local[i].seq);
                    QCOMPARE(remote[i].atUtc, local[i].atUtc);
                    QCOMPARE(remote[i].volts, local[i].volts);
                    QCOMPARE(remote[i].amps, local[i].amps);
                }
            }
            // The event count is back to 4 after each round, not 4 plus those resent.
            QCOMPARE(count("SELECT count(*) FROM lab.event WHERE run_id IN " + both), events);
            // Run 1's row is rebuilt from the log with its reading count, label and end reason.
            QCOMPARE(store_->Query(QStringLiteral("SELECT readings, labels->>'cell', end_reason "
                                                  "FROM lab.run WHERE id = '%1'")
                                       .arg(runs[1].toString(QUuid::WithoutBraces))),
                     (QList<QStringList>{{"50", "C-9", "load off"}}));
        }
        // A span the log holds nothing for succeeds with exit 0 and says so, showing both bounds.
        const CliResult nothing =
            RunCli({"central", "resend", "--db", log.Path(), "--central", s.central, "--since",
                    "2000-01-01", "--until", "2000-01-02"});
        QCOMPARE(nothing.exitCode, 0);
        QVERIFY2(nothing.out.contains("holds nothing taken from 2000-01-01 00:00:00 to "
                                      "2000-01-02 00:00:00: nothing sent"),
                 nothing.out.constData());
        qunsetenv("DRENAVO_DB_PASSWORD");
        // A missing log gives exit 1, and the file is not created as a side effect.
        const CliResult noLog = RunCli({"central", "resend", "--db", "/nonexistent/Drenavo.mdb",
                                        "--central", s.central, "--since", "1h"});
        QCOMPARE(noLog.exitCode, 1);
        QVERIFY2(noLog.err.contains("no log at /nonexistent/Drenavo.mdb"), noLog.err.constData());
        QVERIFY(!QFile::exists("/nonexistent/Drenavo.mdb"));
        // --until without --since, a reversed span and an unparsable time are each usage errors,
        // exit 2.
        for (const QStringList& bad :
             {QStringList{"central", "resend", "--until", until},
              QStringList{"central", "resend", "--since", until, "--until", since},
              QStringList{"central", "resend", "--since", "soon"}}) {
            const CliResult r = RunCli(bad);
            QVERIFY2(r.exitCode == 2, r.err.constData());
        }
    }

private:
    // Builds the store on the first call only. Later slots reuse it, so rows from earlier slots
    // remain in it.
    void Store() {
        if (!store_) store_ = std::make_unique<labkit::CentralStore>();
        QVERIFY2(store_->IsReady(), qPrintable(store_->Error()));
    }

    // Set in moments_data() and read in moments().
    QDateTime now_;
    std::unique_ptr<labkit::CentralStore> store_;
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(CentralCliTest)
#include "test_central_cli.moc"
