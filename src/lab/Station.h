#pragma once

#include "central/Uploader.h"
#include "lab/LabSettings.h"
#include "lab/RunOutbox.h"
#include "run/Events.h"

#include <QObject>
#include <QUuid>
#include <memory>

namespace run {
class LogWriter;
}

namespace lab {

class OutboxWriter;

// A station of a lab: follows the runs it is attached to, keeps each run, reading and event
// in the outbox beside the log, and has them uploaded to the central store in the background.
// Nothing it does waits on the run's thread: a store or network that is down never slows or
// stops a run; it is said once (CentralChanged) and the upload resumes by itself.
//
// It takes what a run::Session reports as the session reports it, on the run's thread, in the
// order things happened; the rows of the outbox are made from those values here.
class Station : public QObject {
    Q_OBJECT
public:
    // The central store named in the settings, fed from the log that openLog opens. A station
    // is made only for a lab with a central store: it writes the outbox whether the store is
    // named or not.
    Station(Settings settings, LogOpener openLog, QObject* parent = nullptr);
    // The same with the upload's timing given (its connection settings come from `settings`).
    Station(Settings settings, LogOpener openLog, central::Uploader::Options upload,
            QObject* parent = nullptr);
    ~Station() override; // writes what is queued, then stops the upload

    const Settings& LabSettings() const { return settings_; }
    const QString& Name() const { return settings_.station; }
    // The run in progress; null between runs.
    QUuid RunId() const { return run_; }
    // The central store took the last upload; true until something failed.
    bool CentralReachable() const { return centralReachable_; }
    // The last note about the central store or the outbox, for a status bar; empty while all
    // is well.
    QString Note() const { return note_; }

    // Writes the outbox through the run's own log writer from now on: each reading's outbox
    // row in the same transaction as its row of the log, everything else in order with the
    // readings, on the one connection and thread that write the log (no connection or thread
    // of the station's own). Without it (a station fed by hand, a tool) the station writes
    // through an OutboxWriter of its own. Set before the first run; the writer must outlive
    // the station.
    void WriteThrough(run::LogWriter* log);

    // The upload's timing, for tests and measurements (see central::Uploader).
    central::Uploader* Uploader() const { return uploader_.get(); }
    OutboxWriter& Writer() const { return *writer_; }

    // Waits (at most timeoutMs) until everything taken so far is in the outbox and, while the
    // store is reachable, committed there: for a program about to end. False when something
    // is left for the next start to send.
    bool Drain(int timeoutMs);

    // The run's id is the one made at its start (a new one when it has none).
    void RunStarted(const run::StartInfo& start);
    void ReadingTaken(const run::Reading& reading);
    // The line fell silent, or answers again.
    void LineSilent(bool silent);
    // Readings could not be logged locally (with the store's reason), or are logged again.
    void LoggingChanged(bool logging, const QString& why);
    // An end that ended nothing (polling had stopped already) is no end of a run.
    void RunEnded(const run::EndInfo& end);

signals:
    // The central store (or the outbox) became unreachable or reachable again: once per
    // change, with one line to show.
    void CentralChanged(bool reachable, const QString& note);

private:
    void Event(const QString& kind, const QString& detail, const QDateTime& at);
    // Into the outbox, through the run's log writer or the station's own; `reading`: the
    // reading the entry goes with (-1: none).
    void Put(Entry entry, std::int64_t reading = -1);
    void SetState(bool reachable, const QString& note);

    Settings settings_;
    std::unique_ptr<OutboxWriter> writer_;
    run::LogWriter* log_ = nullptr;
    std::shared_ptr<std::atomic<quint64>> prepared_ = std::make_shared<std::atomic<quint64>>(0);
    std::unique_ptr<central::Uploader> uploader_;
    QUuid run_;
    std::int64_t eventSeq_ = 0;
    bool centralReachable_ = true;
    bool outboxOk_ = true;
    bool uploadOk_ = true;
    QString note_;
};

} // namespace lab
