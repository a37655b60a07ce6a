// The lab commands of drenavo-cli: their options and texts, and the program itself against a
// throwaway central store (central init, runs, export --central).

#include "CentralTexts.h"
#include "CliProcess.h"
#include "LabKit.h"
#include "Station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

central::RunListing Listing(bool ended) {
    central::RunListing r;
    r.id = QUuid(QStringLiteral("6f1c2a9e-0000-4000-8000-000000000001"));
    r.station = QStringLiteral("bench-3");
    r.startedUtc = QDateTime(QDate(2026, 11, 1), QTime(8, 0), Qt::UTC);
    r.lastReadingUtc = r.startedUtc.addSecs(3600 + 62);
    if (ended) {
        r.endedUtc = r.startedUtc.addSecs(26 * 3600 + 14 * 60 + 3);
        r.endReason = QStringLiteral("tripped");
        r.ah = 12.3456;
        r.wh = 150.2;
    }
    r.readings = 472000;
    return r;
}

} // namespace

class CentralCliTest : public QObject {
    Q_OBJECT

private slots:
    void moments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: refused
        const QDateTime now(QDate(2026, 11, 8), QTime(12, 0), Qt::UTC);
        now_ = now;
        QTest::newRow("date") << "2026-11-01" << QDate(2026, 11, 1).startOfDay();
        QTest::newRow("date time")
            << "2026-11-01 09:30" << QDateTime(QDate(2026, 11, 1), QTime(9, 30));
        QTest::newRow("utc") << "2026-11-01T09:30:15Z"
                             << QDateTime(QDate(2026, 11, 1), QTime(9, 30, 15), Qt::UTC);
        QTest::newRow("offset") << "2026-11-01T09:30+02:00"
                                << QDateTime(QDate(2026, 11, 1), QTime(7, 30), Qt::UTC);
        QTest::newRow("days back") << "7d" << now.addDays(-7);
        QTest::newRow("hours back") << "36h" << now.addSecs(-36 * 3600);
        QTest::newRow("minutes back") << "90m" << now.addSecs(-90 * 60);
        QTest::newRow("nonsense") << "last week" << QDateTime();
        QTest::newRow("bad date") << "2026-13-01" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void moments() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto when = cli::ParseWhen(text, now_);
        QCOMPARE(when.has_value(), expected.isValid());
        if (when) QCOMPARE(when->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void runsOptions() {
        const QDateTime now = QDateTime::currentDateTime();
        const auto ok = cli::ParseRunsOptions(
            {"--central", "service=lab", "--station", "st-1", "--since=2026-11-01", "--json"}, now);
        QVERIFY2(ok.options, qPrintable(ok.error));
        QCOMPARE(ok.options->conninfo, QStringLiteral("service=lab"));
        QCOMPARE(ok.options->filter.station, QStringLiteral("st-1"));
        QVERIFY(ok.options->filter.since && !ok.options->filter.until);
        QVERIFY(ok.options->json);
        // --central alone: the settings' store; the next option is not taken for its value.
        const auto bare = cli::ParseRunsOptions({"--central", "--json"}, now);
        QVERIFY(bare.options && bare.options->conninfoGiven && bare.options->conninfo.isEmpty());
        for (const QStringList& bad :
             {QStringList{"--since", "soon"}, QStringList{"--station"}, QStringList{"--bogus"}}) {
            const auto p = cli::ParseRunsOptions(bad, now);
            QVERIFY2(!p.options && p.error.contains(bad[0]), qPrintable(p.error));
        }
        const auto init =
            cli::ParseCentralInitOptions({"--station", "a", "--station=b", "--role", "rb"});
        QVERIFY2(init.options, qPrintable(init.error));
        QCOMPARE(init.options->stations,
                 (QList<std::pair<QString, QString>>{{"a", "a"}, {"b", "rb"}}));
        QVERIFY(!cli::ParseCentralInitOptions({"--role", "r"}).options);
    }

    void runsTexts() {
        const QString table = cli::RunsTable({Listing(true), Listing(false)});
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
        const QJsonArray json =
            QJsonDocument::fromJson(cli::RunsJson({Listing(true), Listing(false)}).toUtf8())
                .array();
        QCOMPARE(json.size(), 2);
        QCOMPARE(json[0][QStringLiteral("started")].toString(),
                 QStringLiteral("2026-11-01T08:00:00.000Z"));
        QCOMPARE(json[0][QStringLiteral("durationS")].toDouble(), 26 * 3600 + 14 * 60 + 3.0);
        QCOMPARE(json[0][QStringLiteral("ah")].toDouble(), 12.3456);
        QVERIFY(json[1][QStringLiteral("ended")].isNull());
        QVERIFY(json[1][QStringLiteral("endReason")].isNull());
        QCOMPARE(json[1][QStringLiteral("readings")].toInteger(), 472000);
    }

    void initTwiceAndStations() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        Store();
        store_->Cluster().CreateDatabase(QStringLiteral("fresh"));
        const QString conninfo = store_->Cluster().Conninfo("postgres", "fresh");
        const QStringList args = {"central",   "init", "--central", conninfo,
                                  "--station", "st-n", "--role",    "role-n"};
        const CliResult first = RunCli(args);
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.out.contains("schema version 0 -> 1"), first.out.constData());
        const CliResult second = RunCli(args);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.out.contains("already"), second.out.constData());
        QCOMPARE(store_->Cluster().Query("SELECT name, role FROM lab.station", "fresh"),
                 (QList<QStringList>{{"st-n", "role-n"}}));
        const CliResult secret =
            RunCli({"central", "init", "--central", conninfo + " password=Hunter2x"});
        QCOMPARE(secret.exitCode, 2); // a command line that cannot be followed
        QVERIFY(!secret.err.contains("Hunter2x") && !secret.out.contains("Hunter2x"));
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
        s.central = store_->StationConninfo("st-a");
        central::Uploader::Options quick;
        quick.periodMs = 100;
        lab::Station station(s, log.Opener(), quick);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        const QUuid id = QUuid::createUuid();
        station.RunStarted({id, start, 200, 10.0});
        const frames::ReplyFields raw[] = {{1235, 12345, 152}, {2000, 11995, 240}, {5, -1, 0}};
        for (int i = 0; i < 3; ++i)
            station.ReadingTaken({i, raw[i], start.addMSecs(200 * i), true, 0, 0});
        station.RunEnded({lab::EndReason::LoadOff, QString(), start.addSecs(1), 0.25, 3.5, 3});
        const QString admin = store_->AdminConninfo();
        QTRY_VERIFY_WITH_TIMEOUT(
            store_->Query("SELECT count(*) FROM lab.run WHERE ended_at IS NOT NULL")[0][0] == "1",
            20000);

        const CliResult listed = RunCli({"runs", "--central=" + admin, "--json", "--since", "1d"});
        QCOMPARE(listed.exitCode, 0);
        const QJsonArray runs = QJsonDocument::fromJson(listed.out).array();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0][QStringLiteral("id")].toString(), id.toString(QUuid::WithoutBraces));
        QCOMPARE(runs[0][QStringLiteral("endReason")].toString(), QStringLiteral("load off"));
        QCOMPARE(runs[0][QStringLiteral("readings")].toInteger(), 3);
        QCOMPARE(
            RunCli({"runs", "--central=" + admin, "--json", "--station", "st-b"}).out.trimmed(),
            QByteArray("[]"));
        QCOMPARE(
            RunCli({"runs", "--central=" + admin, "--json", "--until", "2000-01-01"}).out.trimmed(),
            QByteArray("[]"));

        QTemporaryDir out;
        const QString csv = out.filePath("run.csv");
        const CliResult exported = RunCli({"export", "--central=" + admin, "--run",
                                           id.toString(QUuid::WithoutBraces), "-o", csv});
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines[0].trimmed(), QByteArray("ID,VolVal,CurVal,PowVal,Date"));
        // The readings as the window shows them: 12345 mV is 12.35, 1235 mA 1.24, -1 mV -0.00.
        QVERIFY2(lines[1].startsWith("0,12.35,1.24,15.2,"), lines[1].constData());
        QVERIFY2(lines[2].startsWith("1,12,2,24,"), lines[2].constData());
        QVERIFY2(lines[3].startsWith("2,-0,0.01,0,"), lines[3].constData());

        const QString pdf = out.filePath("run.pdf");
        const CliResult report = RunCli({"export", "--central=" + admin, "--run",
                                         id.toString(QUuid::WithoutBraces), "-o", pdf});
        QVERIFY2(report.exitCode == 0, report.err.constData());
        QFile pdfFile(pdf);
        QVERIFY(pdfFile.open(QIODevice::ReadOnly));
        QVERIFY(pdfFile.read(5) == "%PDF-");

        const CliResult missing = RunCli(
            {"export", "--central=" + admin, "--run", QUuid::createUuid().toString(), "-o", csv});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("has no run"), missing.err.constData());
        const CliResult unpaired = RunCli({"export", "--central", "-o", csv});
        QCOMPARE(unpaired.exitCode, 2);
        QVERIFY2(unpaired.err.contains("--central and --run ID go together"),
                 unpaired.err.constData());
    }

private:
    void Store() {
        if (!store_) store_ = std::make_unique<labkit::CentralStore>();
        QVERIFY2(store_->IsReady(), qPrintable(store_->Error()));
    }

    QDateTime now_;
    std::unique_ptr<labkit::CentralStore> store_;
};

QTEST_GUILESS_MAIN(CentralCliTest)
#include "test_central_cli.moc"
