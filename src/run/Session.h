#pragma once

#include "run/Events.h"
#include "run/Limits.h"
#include "run/ReplyWatch.h"
#include "run/RunClock.h"
#include "run/Tally.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class TDataModdulADO;
namespace sleepguard {
class SleepGuard;
}

namespace run {

class Link;
class LogWriter;

// One load under one program's control, without widgets: everything a run is, from "input on" to
// the last frame, for every front end. The front ends drive it (take control, start, stop, hand
// back, the deliveries of the serial library) and listen to what it reports; they show and print,
// and hold nothing of the run themselves.
//
// What it does:
//  - Start: asks for the sleep inhibitor, sends "input on", starts the poll;
//  - each poll tick: a status request, and the watch on a silent line;
//  - each reply: decodes it, dates it on arrival, logs it (the designed row), adds it to the Ah/Wh
//    tally, reports it, then counts it toward the minimum-voltage protection, which ends the run;
//  - checkpoints the log every CheckpointPeriodSecs while polling, at every stop, and once more
//    after a reply that arrives after the stop (the answer to the last request);
//  - every end: polling stopped, the inhibitor given back, "input off" sent, and for End() the load
//    handed back to its panel.
//
// It works on the thread it was made on: a front end makes it on a run::RunThread, so that the
// poll, the readings, the protection and the ends never wait for a window, and calls in through
// run::CallOn; the log is written by a run::LogWriter, beside the poll rather than in its way.
//
// The answer to the last request of a run may come after its stop ("Load OFF", a remote stop,
// the run's time, a signal): it is still the run's. The end is reported once it is in (or after
// LastReplyWaitMs without it), so that the reading is logged, counted in the run's charge,
// energy and readings, and reported to every follower before the end. It never counts toward
// the protection: after a stop nothing may send "input off" and panel control again.
//
// The protection's count belongs to the session, not to one run: the window keeps one session for
// its whole life, and a count that tripped once trips again at the next low reading.
class Session : public QObject {
    Q_OBJECT
public:
    // `store` may be null (nothing is logged). `who` and `why` name the program and its reason in
    // the sleep inhibitor.
    Session(Link& link, TDataModdulADO* store, Clock clock, const QString& who, const QString& why,
            QObject* parent = nullptr);
    ~Session() override;

    // The log, for a front end that opens it while the session is made (the window, whose log
    // opens on a thread of its own while the window is built). Set before a run starts.
    void SetStore(TDataModdulADO* store);
    // The log's writer in place of the session's own (which writes at once, on this thread): a
    // writer on a thread of its own, made and started by the front end. Set before a run starts.
    void SetLog(LogWriter* writer);
    LogWriter& Log() { return *log_; }

    Limits& limits() { return limits_; }
    const Limits& limits() const { return limits_; }

    // The poll timer; its interval is the interval in force (set it after the line floor rule).
    QTimer* PollTimer() { return &poll_; }
    int IntervalMs() const { return poll_.interval(); }

    // What the runs started from now on test (device, cell, cycle...): reported with each start.
    void SetLabels(const Labels& labels) { labels_ = labels; }
    const Labels& labels() const { return labels_; }

    // "PC Control": the load under PC control, input off.
    void TakeControl();
    // "Self Control": the load back to its panel. Polling, if it runs, goes on.
    void HandBack();
    // "Load ON".
    void Start();
    // "Load OFF", at the window or from the lab (a remote stop): polling stops and the input goes
    // off. Reports Ended once the answer to the last request is in.
    void Stop(EndReason reason);
    // As Stop, then the load is handed back to its panel: every end of a run that is not an
    // operator's "Load OFF" (the protection, a lost line, the run's time, the program's end).
    // Both frames go out at once; Ended is reported once the answer to the last request is in
    // (at once for a lost line and for Close, which cannot wait).
    void End(EndReason reason);
    // The last end of the session's life, for the exit paths (the window closed, a signal, a lost
    // display): End, once. Later calls of Close and SendEndFrames send nothing.
    void Close(EndReason reason);
    // The two frames of End for an exit path that runs off the session's thread (a lost display
    // seen elsewhere): nothing else is touched. Safe from any thread; once, as Close.
    void SendEndFrames();
    // Close or SendEndFrames has run.
    bool IsClosed() const { return closed_.load(); }

    // How long the end of a stopped run waits for the answer to its last request.
    static constexpr int LastReplyWaitMs = 1000;

    // The serial library says the port's device went away (lost) or is open again. While it is
    // gone the line counts as silent.
    void PortChanged(bool lost, const QString& device);
    // How long no block may have been dropped before the line counts as clean again.
    static constexpr qint64 DroppingQuietMs = 2000;

    // A block delivered by the serial library (only a block of one frame is a reply), and when it
    // arrived on the monotonic clock (below 0: now).
    void Deliver(const std::uint8_t* block, int length, qint64 arrivedMs);
    // What the poll timer does at each tick; public for front ends and tests that tick by hand.
    void PollTick();

    bool IsPolling() const { return polling_; }
    bool IsSilent() const { return silent_; }
    bool IsPortLost() const { return portLost_; }
    bool IsDropping() const { return dropping_; }
    // Blocks dropped as no reply since the run started.
    std::int64_t DroppedSinceStart() const { return lastDropped_ - droppedAtStart_; }
    const QDateTime& StartTime() const { return startTime_; }
    qint64 StartedMs() const { return startMs_; }
    // Readings counted at or below the minimum, and that count times the interval in force.
    const std::int32_t& ProtectCount() const { return protectCount_; }
    const std::int64_t& ProtectElapsed() const { return protectElapsed_; }
    const Tally& tally() const { return tally_; }
    sleepguard::SleepGuard& Guard() { return *guard_; }

    // Whether readings are being logged, and the note for the operator when not: the reason with
    // the count of readings waiting in memory (updated after each reading and every
    // WaitWatchMs, as the writer reports). On the session's thread; a front end on another
    // keeps what LoggingChanged and LoggingNoteChanged report.
    bool Logging() const { return logging_; }
    const QString& LoggingNote() const { return note_; }

signals:
    void Started(const run::StartInfo& info);
    // A status request is about to go out.
    void RequestDue();
    void ReadingTaken(const run::Reading& reading);
    // The line fell silent (no reply for several polls and a second), or answers again.
    void LineSilent(bool silent);
    // Logging failed (a reading could not be written), with the store's reason, or works again.
    void LoggingChanged(bool logging, const QString& why);
    // The note for the operator changed (the count of waiting readings, a new reason).
    void LoggingNoteChanged(bool logging, const QString& note);
    // The port's device went away, or is back.
    void PortState(bool lost, const QString& device);
    // Blocks that were no reply are being dropped (true); none for DroppingQuietMs (false).
    void Dropping(bool dropping);
    void Ended(const run::EndInfo& info);

private:
    bool Halt(EndReason reason);
    void Report(EndReason reason, bool wasPolling, bool handedBack);
    // The end after Halt: told now, or once the answer to the last request is in when the end
    // may wait for it.
    void Conclude(EndReason reason, bool wasPolling, bool handedBack, bool mayWait);
    void ReportPendingEnd();
    void TakeWritten(std::int64_t seq, bool logging, const QString& why, const QString& note);
    void CheckProtection(std::int32_t millivolts);
    void SetSilent(bool silent);
    void SetDropping(bool dropping);
    // How often waiting readings are looked at (and a few written) while none come.
    static constexpr int WaitWatchMs = 250;
    static constexpr std::size_t CatchUpPerTick = 10;

    Link& link_;
    std::unique_ptr<LogWriter> ownLog_;
    LogWriter* log_;
    Clock clock_;
    Limits limits_;
    Labels labels_;
    std::unique_ptr<sleepguard::SleepGuard> guard_;
    QTimer poll_;
    QTimer checkpoint_;
    QTimer lineLost_;
    QTimer duration_;
    QTimer lastReply_;
    QTimer waitWatch_;
    ReplyWatch replyWatch_;
    Tally tally_;
    QDateTime startTime_;
    qint64 startMs_ = 0;
    qint64 haltMs_ = 0; // when polling last stopped
    std::int64_t readings_ = 0;
    std::int32_t protectCount_ = 0;
    std::int64_t protectElapsed_ = 0;
    bool polling_ = false;
    // A status request went out and its answer is not in yet.
    bool awaitingReply_ = false;
    // From a stop until the next start: replies no longer count toward the protection.
    bool stopped_ = false;
    struct PendingEnd {
        EndReason reason;
        bool handedBack;
    };
    // A stop whose report waits for the answer to the last request.
    std::optional<PendingEnd> pendingEnd_;
    std::atomic<bool> closed_{false};
    bool silent_ = false;
    bool logging_ = true;
    QString loggingProblem_;
    QString note_;
    bool portLost_ = false;
    bool dropping_ = false;
    std::int64_t droppedAtStart_ = 0;
    std::int64_t lastDropped_ = 0;
    qint64 lastDropMs_ = 0;
};

} // namespace run
