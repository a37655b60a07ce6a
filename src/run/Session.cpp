#include "run/Session.h"

#include "run/Link.h"
#include "run/LogWriter.h"
#include "run/Rules.h"
#include "sleepguard/SleepGuard.h"
#include "store/DataModdulADO.h"

#include <climits>

namespace run {

Session::Session(Link& link, TDataModdulADO* store, Clock clock, const QString& who,
                 const QString& why, QObject* parent)
    : QObject(parent), link_(link), ownLog_(std::make_unique<LogWriter>(store)),
      log_(ownLog_.get()), clock_(std::move(clock)),
      guard_(std::make_unique<sleepguard::SleepGuard>(who, why)), poll_(this), checkpoint_(this),
      lineLost_(this), duration_(this), lastReply_(this) {
    qRegisterMetaType<run::Reading>();
    qRegisterMetaType<run::EndInfo>();
    qRegisterMetaType<run::StartInfo>();
    // A coarse timer fires up to 5% off: at the line's floor that would send requests faster
    // than the line carries them, and the protection counts with the interval really run.
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(300);
    checkpoint_.setInterval(1000);
    lineLost_.setSingleShot(true);
    lineLost_.setTimerType(Qt::PreciseTimer);
    duration_.setSingleShot(true);
    // A run of 24 h must not end 72 minutes short.
    duration_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &Session::PollTick);
    connect(&checkpoint_, &QTimer::timeout, this, [this] { log_->CheckpointIfDue(); });
    waitWatch_.setInterval(WaitWatchMs);
    // Readings that wait are written on this clock too, so that they go in after "Load OFF" or
    // while the line is silent, when no new reading brings them along; the note's count and
    // age change with it.
    connect(&waitWatch_, &QTimer::timeout, this, [this] { log_->CatchUp(CatchUpPerTick); });
    waitWatch_.start();
    connect(&lineLost_, &QTimer::timeout, this, [this] { End(EndReason::LineLost); });
    connect(&duration_, &QTimer::timeout, this, [this] { End(EndReason::Duration); });
    lastReply_.setSingleShot(true);
    connect(&lastReply_, &QTimer::timeout, this, &Session::ReportPendingEnd);
    connect(ownLog_.get(), &LogWriter::Written, this, &Session::TakeWritten);
}

Session::~Session() = default;

void Session::SetStore(TDataModdulADO* store) {
    ownLog_->SetStore(store);
    SetLog(ownLog_.get());
}

void Session::SetLog(LogWriter* writer) {
    if (writer == nullptr) writer = ownLog_.get();
    if (writer == log_) return;
    if (log_ != ownLog_.get()) disconnect(log_, &LogWriter::Written, this, nullptr);
    log_ = writer;
    if (log_ != ownLog_.get()) connect(log_, &LogWriter::Written, this, &Session::TakeWritten);
}

void Session::TakeControl() {
    link_.SendControl(frames::ModePcInputOff);
}

void Session::HandBack() {
    link_.SendControl(frames::ModePanelControl);
}

void Session::Start() {
    ReportPendingEnd();
    // Asked for before the input goes on; the answer comes later and never holds the poll up.
    guard_->Hold();
    link_.SendControl(frames::ModePcInputOn);
    startTime_ = clock_.now();
    startMs_ = clock_.monotonicMs();
    tally_ = Tally();
    tally_.Start(startMs_);
    readings_ = 0;
    stopped_ = false;
    awaitingReply_ = false;
    droppedAtStart_ = lastDropped_ = link_.DroppedBlocks();
    SetDropping(false);
    replyWatch_.Start(startMs_);
    SetSilent(portLost_);
    polling_ = true;
    poll_.start();
    checkpoint_.start();
    if (limits_.lineLost) lineLost_.start(*limits_.lineLost);
    if (limits_.duration) duration_.start(*limits_.duration);
    emit Started(StartInfo{QUuid::createUuid(), startTime_, poll_.interval(), limits_.minimumVolts,
                           labels_});
}

bool Session::Halt(EndReason) {
    // A stop still waiting for its last answer is over: this end comes after it.
    ReportPendingEnd();
    const bool was = polling_;
    if (was) stopped_ = true;
    polling_ = false;
    poll_.stop();
    checkpoint_.stop();
    lineLost_.stop();
    duration_.stop();
    guard_->Release();
    // Says nothing about a line that is no longer polled.
    SetSilent(false);
    SetDropping(false);
    link_.SendControl(frames::ModePcInputOff);
    haltMs_ = clock_.monotonicMs();
    // The run's rows go into the log file itself, so that a copy of that file alone holds them.
    log_->Checkpoint();
    return was;
}

void Session::Stop(EndReason reason) {
    const bool was = Halt(reason);
    Conclude(reason, was, false, true);
}

void Session::End(EndReason reason) {
    const bool was = Halt(reason);
    HandBack();
    // An end of the program's own (its duration, a signal, the protection) waits for the answer
    // to the last request as a stop does, so that the reading logged is the run's for every
    // follower too. An exit path (Close) cannot wait, and a lost line has nothing to wait for.
    Conclude(reason, was, true, !closed_.load() && reason != EndReason::LineLost);
}

void Session::Conclude(EndReason reason, bool wasPolling, bool handedBack, bool mayWait) {
    if (wasPolling && mayWait && awaitingReply_) {
        // The answer to the last request is the run's: the end is told once it is in.
        pendingEnd_ = PendingEnd{reason, handedBack};
        lastReply_.start(LastReplyWaitMs);
        return;
    }
    if (wasPolling) tally_.Finish(haltMs_);
    Report(reason, wasPolling, handedBack);
}

void Session::Close(EndReason reason) {
    if (closed_.exchange(true)) return;
    End(reason);
}

void Session::SendEndFrames() {
    if (closed_.exchange(true)) return;
    link_.SendControl(frames::ModePcInputOff);
    link_.SendControl(frames::ModePanelControl);
}

void Session::ReportPendingEnd() {
    lastReply_.stop();
    if (!pendingEnd_) return;
    const PendingEnd end = *pendingEnd_;
    pendingEnd_.reset();
    tally_.Finish(haltMs_);
    Report(end.reason, true, end.handedBack);
}

void Session::Report(EndReason reason, bool wasPolling, bool handedBack) {
    EndInfo info;
    info.reason = reason;
    info.wasPolling = wasPolling;
    info.handedBack = handedBack;
    info.at = clock_.now();
    info.protectCount = protectCount_;
    info.minimumVolts = limits_.minimumVolts;
    info.ampHours = tally_.AmpHours();
    info.wattHours = tally_.WattHours();
    info.readings = readings_;
    info.dropped = DroppedSinceStart();
    info.tally = tally_;
    emit Ended(info);
}

void Session::PollTick() {
    emit RequestDue();
    tally_.RequestSent();
    const qint64 nowMs = clock_.monotonicMs();
    // Blocks the line threw away are replies the load sent and the run lost: a noisy line or a
    // load that does not fill the start and checksum bytes. Told while it goes on.
    if (const std::int64_t dropped = link_.DroppedBlocks(); dropped > lastDropped_) {
        lastDropped_ = dropped;
        lastDropMs_ = nowMs;
        SetDropping(true);
    } else if (dropping_ && nowMs - lastDropMs_ >= DroppingQuietMs) {
        SetDropping(false);
    }
    // Without this a load that stopped answering goes unnoticed: the readouts freeze on their
    // last values while the clock runs on.
    SetSilent(replyWatch_.Poll(nowMs) || portLost_);
    link_.SendStatusRequest();
    awaitingReply_ = true;
}

void Session::PortChanged(bool lost, const QString& device) {
    if (lost == portLost_) return;
    portLost_ = lost;
    emit PortState(lost, device);
    if (!polling_) return;
    if (lost) {
        SetSilent(true);
    } else {
        // Back: silent again only if the load keeps still.
        replyWatch_.Start(clock_.monotonicMs());
        SetSilent(false);
    }
}

void Session::Deliver(const std::uint8_t* block, int length, qint64 arrivedMs) {
    if (block == nullptr || length != frames::FrameLength) return;
    const qint64 nowMs = clock_.monotonicMs();
    awaitingReply_ = false;
    replyWatch_.Reply(nowMs);
    SetSilent(false);
    if (polling_ && limits_.lineLost) lineLost_.start(*limits_.lineLost);

    Reading reading;
    reading.fields = frames::DecodeReply(block);
    reading.texts = TextsOf(reading.fields);
    reading.arrivedMs = arrivedMs < 0 ? nowMs : arrivedMs;
    reading.at = ArrivalTime(arrivedMs, clock_.now(), nowMs);
    reading.index = readings_++;
    // Written beside the poll: the result comes later (TakeWritten), and until then the reading
    // stands as logging stands.
    const std::optional<bool> logged = log_->Append(reading.index, reading.texts, reading.at);
    reading.logged = logged.value_or(logging_);
    // The answer to the last request of a run comes after its stop: into the file with the rest.
    if (!polling_) log_->Checkpoint();
    tally_.AddReading(reading.arrivedMs, reading.fields.currentMilliamps,
                      reading.fields.voltageMillivolts, reading.fields.powerDeciwatts);
    if (pendingEnd_) tally_.Finish(haltMs_);
    reading.ampHours = tally_.AmpHours();
    reading.wattHours = tally_.WattHours();
    reading.tally = tally_;
    emit ReadingTaken(reading);

    if (pendingEnd_) {
        ReportPendingEnd();
        return;
    }
    // After a stop the run is over for the protection: a late answer never ends it again.
    if (!stopped_) CheckProtection(reading.fields.voltageMillivolts);
}

void Session::TakeWritten(std::int64_t, bool logging, const QString& why, const QString& note) {
    if (log_->Store() == nullptr) return;
    if (note != note_) {
        note_ = note;
        emit LoggingNoteChanged(logging, note);
    }
    // Told when logging stops or resumes, and when the reason it stopped changes (a lock
    // elsewhere, then a full disk, then damage); the count is in the note.
    if (logging == logging_ && why == loggingProblem_) return;
    logging_ = logging;
    loggingProblem_ = why;
    emit LoggingChanged(logging_, why);
}

void Session::CheckProtection(std::int32_t millivolts) {
    if (!CountsAsLow(millivolts, MinimumMillivolts(limits_.minimumVolts))) return;
    if (protectCount_ < INT32_MAX) ++protectCount_;
    protectElapsed_ = ProtectElapsedMs(protectCount_, poll_.interval());
    if (ProtectionTrips(protectElapsed_, limits_.protectMs)) End(EndReason::Protection);
}

void Session::SetDropping(bool dropping) {
    if (dropping == dropping_) return;
    dropping_ = dropping;
    emit Dropping(dropping);
}

void Session::SetSilent(bool silent) {
    if (silent == silent_) return;
    silent_ = silent;
    emit LineSilent(silent);
}

} // namespace run
