/*
 * Turns the run's events (start, readings, line and logging changes, end) into outbox entries for
 * one station, numbering the events of each run from 0. Entries go into the run's log writer's own
 * transaction once WriteThrough has given one. Without it, they go to an OutboxWriter thread. With
 * a central store configured, an Uploader reads the outbox back through OutboxBacklog connections
 * of its own and sends it. CentralChanged reports the store as reachable only while both the
 * writing and the uploading work.
 */
#include "lab/Station.h"

#include "central/Uploader.h"
#include "lab/OutboxWriter.h"
#include "platform/Clock.h"
#include "run/LogWriter.h"
#include "store/ADOConnection.h"

#include <algorithm>

namespace lab {

// Delegates with default uploader options; the central settings are filled in by the other
// constructor.
Station::Station(Settings settings, LogOpener openLog, QObject* parent)
    : Station(std::move(settings), std::move(openLog), central::Uploader::Options(), parent) {}

Station::Station(Settings settings, LogOpener openLog, central::Uploader::Options options,
                 QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      writer_(std::make_unique<OutboxWriter>(openLog)) {
    // Each side keeps its own flag, and the shown state is their conjunction. For example, writing
    // failing while uploads still work makes the state unreachable.
    connect(writer_.get(), &OutboxWriter::WritingChanged, this, [this](bool ok, const QString& n) {
        outboxOk_ = ok;
        SetState(outboxOk_ && uploadOk_, n);
    });
    // Its thread starts with the first entry it is given (none, when the run's log writer
    // writes the outbox).
    if (!settings_.HasCentral()) return;
    options.conninfo = settings_.central;
    options.stationKey = settings_.centralKey;
    options.requireSync = settings_.requireSync;
    options.applicationName = QStringLiteral("drenavo %1").arg(settings_.station);
    uploader_ = std::make_unique<central::Uploader>(
        options, [openLog]() -> platform::Result<std::unique_ptr<central::Backlog>> {
            try {
                return std::unique_ptr<central::Backlog>(
                    std::make_unique<OutboxBacklog>(openLog()));
            } catch (const std::exception& failure) {
                return OutboxProblem(QStringLiteral("open the local outbox"), failure);
            }
        });
    connect(uploader_.get(), &central::Uploader::ReachableChanged, this,
            [this](bool ok, const QString& n) {
                uploadOk_ = ok;
                SetState(outboxOk_ && uploadOk_, n);
            });
    uploader_->Start();
}

Station::~Station() {
    // The writer stops first, within its default 2000 ms, and the uploader stops after it.
    writer_->Stop();
    if (uploader_) uploader_->Stop();
}

void Station::WriteThrough(run::LogWriter* log) {
    log_ = log;
}

void Station::Put(Entry entry, std::int64_t reading) {
    // The reading index lets the log writer put the entry into the same transaction as that
    // reading's row.
    if (log_ != nullptr) {
        log_->Along(reading, AlongWriteOf({std::move(entry)}, prepared_));
        return;
    }
    // Start is harmless when repeated, so the thread begins with the first entry put.
    writer_->Start();
    writer_->Put(std::move(entry));
}

bool Station::Drain(int timeoutMs) {
    // A single deadline covers both waits: with timeoutMs 5000 and a flush that took 3000, the
    // uploader gets 2000, and never less than 0.
    const qint64 until = platform::MonotonicMs() + timeoutMs;
    if (!(log_ != nullptr ? log_->Flush(timeoutMs) : writer_->Flush(timeoutMs))) return false;
    if (!uploader_) return true;
    // The first empty look may have begun before the flush ended; the second began after it.
    return uploader_->WaitCaughtUp(uploader_->CaughtUp() + 2,
                                   int(std::max<qint64>(0, until - platform::MonotonicMs())));
}

void Station::SetState(bool reachable, const QString& note) {
    // The note is kept only while unreachable, but it is updated on every call. The signal fires
    // only when reachability flips.
    note_ = reachable ? QString() : note;
    if (reachable == centralReachable_) return;
    centralReachable_ = reachable;
    emit CentralChanged(reachable, note);
}

void Station::Event(const QString& kind, const QString& detail, const QDateTime& at) {
    // Events outside a run are dropped; eventSeq_ numbers them within the run.
    if (run_.isNull()) return;
    Put(central::EventRow{run_, eventSeq_++, at.toUTC(), kind, detail});
}

void Station::RunStarted(const run::StartInfo& start) {
    // An id given by the caller is kept, so the run matches whatever already attached it;
    // otherwise a new one is made. The "started" event then gets seq 0.
    run_ = start.runId.isNull() ? QUuid::createUuid() : start.runId;
    eventSeq_ = 0;
    central::RunRow row;
    row.id = run_;
    row.station = settings_.station;
    row.startedUtc = start.at.toUTC();
    row.minVoltage = start.minimumVolts;
    row.intervalMs = start.intervalMs;
    row.labels = start.labels;
    Put(RunBegun{row});
    Event(QStringLiteral("started"), QString(), start.at);
}

void Station::ReadingTaken(const run::Reading& r) {
    if (run_.isNull()) return;
    // The reading's own index serves as its seq, so writing the same reading again is ignored by
    // the unique (run_id, seq) key.
    Put(central::ReadingRow{run_, r.index, r.at.toUTC(), r.Amps(), r.Volts(), r.Watts()}, r.index);
}

void Station::LineSilent(bool silent) {
    if (silent)
        Event(QStringLiteral("no reply"), QStringLiteral("the load does not answer"),
              platform::Now());
    else
        Event(QStringLiteral("answering"), QString(), platform::Now());
}

void Station::LoggingChanged(bool logging, const QString& why) {
    if (logging)
        Event(QStringLiteral("logged"), QString(), platform::Now());
    else
        Event(QStringLiteral("not logged"),
              why.isEmpty() ? QStringLiteral("a reading could not be written to the log") : why,
              platform::Now());
}

void Station::RunEnded(const run::EndInfo& end) {
    // Runs that never polled leave no end row. For the others, the closing event is put before
    // RunFinished, so the end's noted last event already includes it.
    if (run_.isNull() || !end.wasPolling) return;
    const QString name = run::EndReasonName(end.reason);
    const QString detail = run::EndDetail(end);
    Event(end.reason == run::EndReason::Protection ? QStringLiteral("tripped")
                                                   : QStringLiteral("ended"),
          detail.isEmpty() ? name : detail, end.at);
    central::RunRow row;
    row.id = run_;
    row.station = settings_.station;
    row.endedUtc = end.at.toUTC();
    row.endReason = name;
    row.endDetail = detail;
    row.ah = end.ampHours;
    row.wh = end.wattHours;
    row.readings = end.readings;
    Put(RunFinished{row});
    // Clearing the id makes later readings and events be ignored until the next run starts.
    run_ = QUuid();
    if (uploader_) uploader_->Nudge();
}

} // namespace lab
