// The outbox beside the log, on real encrypted files: what a batch holds and when a run's end
// goes with it, the cursor, values kept exactly, and the writer that waits out a log it cannot
// write without holding up its caller.

#include "LabKit.h"
#include "lab/OutboxSpan.h"
#include "lab/OutboxWriter.h"
#include "lab/Station.h"
#include "store/ADOConnection.h"
#include "store/LogFile.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

central::RunRow Run(const QString& station) {
    central::RunRow r;
    r.id = QUuid::createUuid();
    r.station = station;
    r.startedUtc = QDateTime(QDate(2026, 11, 1), QTime(8, 0), Qt::UTC);
    r.minVoltage = 10.5;
    r.intervalMs = 200;
    return r;
}

central::RunRow Ended(central::RunRow r) {
    r.endedUtc = r.startedUtc.addSecs(60);
    r.endReason = QStringLiteral("tripped");
    r.ah = 0.125;
    r.wh = 1.5;
    r.readings = 7;
    return r;
}

// The next batch of `source` into *batch; false (the problem said) when it cannot be read.
bool Take(central::Backlog& source, int maxRows, central::Batch* batch) {
    auto next = source.Next(maxRows);
    if (!next) {
        qWarning("%s", qPrintable(next.problem().Text()));
        return false;
    }
    *batch = std::move(next).value();
    return true;
}

} // namespace

class LabOutboxTest : public QObject {
    Q_OBJECT

private slots:
    // A run's end waits for the batch that carries its last reading; the cursor only moves
    // on acknowledgement.
    void batchesAndRunEnds() {
        labkit::OutboxLog log;
        QVERIFY(log.IsReady());
        auto c = log.Open();
        lab::PrepareOutbox(*c);
        const central::RunRow a = Run("st-a");
        QList<lab::Entry> entries{lab::RunBegun{a}};
        for (int i = 0; i < 7; ++i)
            entries << labkit::Reading(a.id, i, a.startedUtc);
        entries << central::EventRow{a.id, 0, a.startedUtc, "tripped", "7 readings"}
                << lab::RunFinished{Ended(a)};
        lab::WriteEntries(*c, entries);

        lab::OutboxBacklog backlog(log.Opener()());
        central::Batch b;
        QVERIFY(Take(backlog, 5, &b));
        QCOMPARE(b.readings.size(), 5);
        QCOMPARE(b.events.size(), 1); // events go at their own pace
        QVERIFY(b.full);
        QCOMPARE(b.runs.size(), 1);
        QVERIFY(!b.runs[0].endedUtc); // its last reading is not in this batch
        // Not acknowledged: the same batch again.
        central::Batch again;
        QVERIFY(Take(backlog, 5, &again));
        QCOMPARE(again.readingMark, b.readingMark);
        QVERIFY(backlog.Acknowledge(b));

        QVERIFY(Take(backlog, 5, &b));
        QCOMPARE(b.readings.size(), 2);
        QCOMPARE(b.readings.first().seq, std::int64_t(5));
        QCOMPARE(b.events.size(), 0);
        QVERIFY(!b.full);
        QCOMPARE(b.runs.size(), 1);
        QVERIFY(b.runs[0].endedUtc);
        QCOMPARE(b.runs[0].endReason, QStringLiteral("tripped"));
        QCOMPARE(b.runs[0].readings, std::int64_t(7));
        QVERIFY(backlog.Acknowledge(b));
        QCOMPARE(lab::OutboxPending(*c), std::int64_t(0));

        // A run begun later is sent once as begun, then waits for its end.
        const central::RunRow later = Run("st-a");
        lab::WriteEntries(*c, {lab::RunBegun{later}});
        QVERIFY(Take(backlog, 5, &b));
        QCOMPARE(b.runs.size(), 1);
        QCOMPARE(b.runs[0].id, later.id);
        QVERIFY(backlog.Acknowledge(b));
        QVERIFY(Take(backlog, 5, &b));
        QVERIFY(b.IsEmpty());
        lab::WriteEntries(*c, {lab::RunFinished{Ended(later)}});
        QVERIFY(Take(backlog, 5, &b));
        QCOMPARE(b.runs.size(), 1);
        QVERIFY(b.runs[0].endedUtc);
    }

    // A log that kept runs under two station names (a station renamed) sends each name's rows
    // in batches of their own, in order; a run's labels go with it, and a batch tells how many
    // readings still wait behind it.
    void batchesAreOneStationsWithTheirLabels() {
        labkit::OutboxLog log;
        auto c = log.Open();
        lab::PrepareOutbox(*c);
        central::RunRow old = Run("st-old");
        old.labels = {{QStringLiteral("cell"), QStringLiteral("B7-12")},
                      {QStringLiteral("cycle"), QStringLiteral("3")}};
        const central::RunRow now = Run("st-new");
        QList<lab::Entry> entries{lab::RunBegun{old}};
        for (int i = 0; i < 4; ++i)
            entries << labkit::Reading(old.id, i, old.startedUtc);
        entries << lab::RunFinished{Ended(old)} << lab::RunBegun{now};
        for (int i = 0; i < 3; ++i)
            entries << labkit::Reading(now.id, i, now.startedUtc);
        entries << central::EventRow{now.id, 0, now.startedUtc, "started", ""};
        lab::WriteEntries(*c, entries);

        lab::OutboxBacklog backlog(log.Opener()());
        central::Batch b;
        QVERIFY(Take(backlog, 100, &b));
        QCOMPARE(b.station, QStringLiteral("st-old"));
        QCOMPARE(b.readings.size(), 4);
        QCOMPARE(b.events.size(), 0);
        QCOMPARE(b.runs.size(), 1);
        QCOMPARE(b.runs[0].labels, old.labels);
        QVERIFY(b.runs[0].endedUtc);
        QVERIFY(b.full);
        QCOMPARE(b.pending, std::int64_t(3));
        QVERIFY(backlog.Acknowledge(b));

        QVERIFY(Take(backlog, 100, &b));
        QCOMPARE(b.station, QStringLiteral("st-new"));
        QCOMPARE(b.readings.size(), 3);
        QCOMPARE(b.events.size(), 1);
        QCOMPARE(b.runs.size(), 1);
        QVERIFY(b.runs[0].labels.isEmpty());
        QCOMPARE(b.pending, std::int64_t(0));
        QVERIFY(backlog.Acknowledge(b));
        QVERIFY(Take(backlog, 100, &b));
        QVERIFY(b.IsEmpty());
    }

    // A span of the log handed out again: only what was taken in it, each station's rows in
    // batches of their own with the whole of their runs (start, labels, end), up to a run's
    // rows that lie outside it; the log's own note of what was uploaded stays as it was.
    void aSpanHandedOutAgain() {
        labkit::OutboxLog log;
        auto c = log.Open();
        lab::PrepareOutbox(*c);
        central::RunRow a = Run("st-a"), b = Run("st-b"), late = Run("st-a");
        a.labels = {{QStringLiteral("cell"), QStringLiteral("B7-12")}};
        b.startedUtc = a.startedUtc.addSecs(2);
        late.startedUtc = a.startedUtc.addSecs(3600);
        QList<lab::Entry> entries{lab::RunBegun{a}, lab::RunBegun{b}};
        // Readings 50 ms apart: a's 0..39 (0 to 1.95 s), b's 0..9 from 2 s on.
        for (int i = 0; i < 40; ++i)
            entries << labkit::Reading(a.id, i, a.startedUtc);
        entries << central::EventRow{a.id, 0, a.startedUtc.addMSecs(1500), "no reply", ""}
                << lab::RunFinished{Ended(a)};
        for (int i = 0; i < 10; ++i)
            entries << labkit::Reading(b.id, i, b.startedUtc);
        entries << lab::RunBegun{late} << labkit::Reading(late.id, 0, late.startedUtc);
        lab::WriteEntries(*c, entries);
        const std::int64_t pending = lab::OutboxPending(*c);

        // From 1 s to 2.25 s: a's readings 20..39 and its event, b's 0..4.
        lab::OutboxSpan span(log.Opener()(), a.startedUtc.addMSecs(1000),
                             a.startedUtc.addMSecs(2250));
        QCOMPARE(span.Readings(), 25);
        QCOMPARE(span.Events(), 1);
        QCOMPARE(span.Runs(), 2);
        QCOMPARE(span.Stations(), (QStringList{"st-a", "st-b"}));
        central::Batch batch;
        QVERIFY(Take(span, 15, &batch));
        QCOMPARE(batch.station, QStringLiteral("st-a"));
        QCOMPARE(batch.readings.size(), 15);
        QCOMPARE(batch.readings.first().seq, std::int64_t(20));
        QCOMPARE(batch.events.size(), 1);
        QCOMPARE(batch.runs.size(), 1);
        QCOMPARE(batch.runs[0].id, a.id);
        QCOMPARE(batch.runs[0].labels, a.labels);
        QVERIFY(batch.runs[0].endedUtc); // sent whole: a store that lost it gets it back
        QVERIFY(batch.full);
        // Not acknowledged: the same again; acknowledged: on from there, its run not again.
        central::Batch again;
        QVERIFY(Take(span, 15, &again));
        QCOMPARE(again.readingMark, batch.readingMark);
        QVERIFY(span.Acknowledge(batch));
        QVERIFY(Take(span, 15, &batch));
        QCOMPARE(batch.station, QStringLiteral("st-a"));
        QCOMPARE(batch.readings.size(), 5);
        QCOMPARE(batch.readings.last().seq, std::int64_t(39));
        QVERIFY(batch.runs.isEmpty());
        QVERIFY(batch.full); // b's readings follow
        QVERIFY(span.Acknowledge(batch));
        QVERIFY(Take(span, 15, &batch));
        QCOMPARE(batch.station, QStringLiteral("st-b"));
        QCOMPARE(batch.readings.size(), 5);
        QCOMPARE(batch.readings.last().seq, std::int64_t(4));
        QCOMPARE(batch.runs.size(), 1);
        QVERIFY(!batch.runs[0].endedUtc);
        QVERIFY(!batch.full);
        QVERIFY(span.Acknowledge(batch));
        QVERIFY(Take(span, 15, &batch));
        QVERIFY(batch.IsEmpty());
        QCOMPARE(lab::OutboxPending(*c), pending);

        // No end: up to the last. Every run of the station goes with its first batch.
        lab::OutboxSpan all(log.Opener()(), a.startedUtc, std::nullopt);
        QCOMPARE(all.Readings(), 51);
        QVERIFY(Take(all, 100, &batch));
        QCOMPARE(batch.station, QStringLiteral("st-a"));
        QCOMPARE(batch.readings.size(), 40);
        QCOMPARE(batch.runs.size(), 2);
        QCOMPARE(batch.runs[1].id, late.id);
    }

    // Numbers and times come back as they went in: UTC, whatever zone they were taken in.
    void valuesAreKeptExactly() {
        labkit::OutboxLog log;
        auto c = log.Open();
        lab::PrepareOutbox(*c);
        const central::RunRow r = Run("st-a");
        const QDateTime local(QDate(2026, 3, 29), QTime(3, 30, 0, 5), Qt::OffsetFromUTC, 7200);
        const central::ReadingRow reading{r.id, 0, local, 65.535, -0.001, 6553.5};
        lab::WriteEntries(*c, {lab::RunBegun{r}, reading});
        const auto back = lab::OutboxReadings(*c, r.id);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].atUtc.toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
        QCOMPARE(back[0].atUtc.timeSpec(), Qt::UTC);
        QCOMPARE(back[0].amps, 65.535);
        QCOMPARE(back[0].volts, -0.001);
        QCOMPARE(back[0].watts, 6553.5);
    }

    // A log that cannot be written: entries wait (up to a limit, beyond which readings are
    // dropped and that is said), and are written in order once it can be.
    void writerWaitsForItsLog() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("later.mdb"));
        lab::OutboxWriter writer(labkit::OpenerFor(path), nullptr, 10);
        QSignalSpy notes(&writer, &lab::OutboxWriter::WritingChanged);
        writer.Start();
        const central::RunRow r = Run("st-a");
        writer.Put(lab::RunBegun{r});
        for (int i = 0; i < 15; ++i)
            writer.Put(labkit::Reading(r.id, i, r.startedUtc));
        writer.Put(central::EventRow{r.id, 0, r.startedUtc, "no reply", ""});
        QCOMPARE(writer.Dropped(), std::uint64_t(6));
        QCOMPARE(writer.Queued(), std::size_t(11));
        QTRY_VERIFY(notes.count() >= 1);
        QCOMPARE(notes[0][0].toBool(), false);
        QVERIFY(!writer.Flush(300));

        QCOMPARE(store::CreateLogFile(path, labkit::OutboxLog::Password()).outcome,
                 store::NewLog::Created);
        QVERIFY(writer.Flush(10000));
        QTRY_COMPARE(notes.last()[0].toBool(), true);
        auto c = labkit::OpenerFor(path)();
        c->Open();
        const auto kept = lab::OutboxReadings(*c, r.id);
        QCOMPARE(kept.size(), 9);
        QCOMPARE(kept.last().seq, std::int64_t(8));
    }

    // A station whose store is away waits out an hour between attempts; asked to drain or to
    // end meanwhile it answers at once: both wake the upload's wait instead of sleeping it out
    // (were they not, this test would hang until its time ran out).
    void aStationEndsWhileItsUploadWaitsAnHour() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quit.mdb"));
        QCOMPARE(store::CreateLogFile(path, labkit::OutboxLog::Password()).outcome,
                 store::NewLog::Created);
        lab::Settings settings;
        settings.station = QStringLiteral("st-q");
        // Nothing listens on port 1: each attempt fails at once.
        settings.central = QStringLiteral("host=127.0.0.1 port=1 dbname=lab connect_timeout=2");
        central::Uploader::Options upload;
        upload.periodMs = upload.retryMinMs = upload.retryMaxMs = 3600 * 1000;
        auto station = std::make_unique<lab::Station>(settings, labkit::OpenerFor(path), upload);
        QSignalSpy central(station.get(), &lab::Station::CentralChanged);
        station->RunStarted(run::StartInfo{QUuid::createUuid(), QDateTime::currentDateTime()});
        // The upload looked at an empty outbox before the run came: only the drain's wake-up
        // makes it look again now, find the run and fail to reach the store.
        QVERIFY(!station->Drain(3600 * 1000));
        QTRY_COMPARE(central.count(), 1);
        QCOMPARE(central.first().first().toBool(), false);
        station.reset(); // the upload is in its hour-long wait after the failure
    }
};

QTEST_GUILESS_MAIN(LabOutboxTest)
#include "test_lab_outbox.moc"
