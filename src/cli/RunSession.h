#pragma once

#include "cli/RunOptions.h"
#include "cli/RunReport.h"
#include "followers/LabSetup.h"
#include "run/Events.h"
#include "run/SerialLink.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

class QEvent;
class SignalWatch;
class TDataModdulADO;
namespace run {
class Deliveries;
class LogWriter;
class RunThread;
class Session;
} // namespace run
namespace followers {
class Followers;
}

namespace cli {

// One unattended run of the load: opens the port, the log and the CSV, and drives a run::Session
// (the same run the window drives: texts, row, protection, ends) from the options; prints the
// status line and the summary and writes the CSV from what the session reports. As in the
// window, the session lives on a run thread (the serial library's deliveries and the signals
// reach it there) and the log is written on a thread of its own: a terminal that does not take
// the status line, or a CSV on a slow disk, never holds up the poll or a stop.
class RunSession : public QObject, public run::SerialLink {
    Q_OBJECT
public:
    explicit RunSession(RunOptions options, QObject* parent = nullptr);
    ~RunSession() override;

    // Opens everything and starts the run. False when something could not be opened; Error()
    // then names what and why, and nothing has been sent to the load.
    bool Start();
    const QString& Error() const { return error_; }

signals:
    // The run is over, the closing commands are queued and the summary is written.
    void Ended(int exitStatus);

private:
    bool OpenLog();
    bool OpenCsv();
    bool OpenPort();
    bool ReadLabSetup();
    bool AttachFollowers();
    void WriteReading(const run::Reading& reading);
    void ShowStatus(bool final);
    void Finish(const run::EndInfo& info);
    QString EndDetail(const run::EndInfo& info) const;
    std::chrono::milliseconds Elapsed(std::int64_t atMs) const;

    // Runs `work` on the run thread and waits for it.
    void CallRun(const std::function<void()>& work);

    RunOptions options_;
    QString error_;
    std::unique_ptr<TDataModdulADO> store_;
    std::unique_ptr<run::LogWriter> log_;
    QFile csv_;
    std::unique_ptr<run::RunThread> runThread_;
    run::Session* run_ = nullptr;           // on the run thread
    run::Deliveries* deliveries_ = nullptr; // on the run thread
    run::Tally tally_;                      // as last reported
    followers::LabSetup lab_;               // the [lab] settings with the run's options over them
    // The lab's station and broker following the run, when the settings name them.
    std::unique_ptr<followers::Followers> followers_;
    bool brokerWasDown_ = false;
    std::unique_ptr<SignalWatch> signals_; // on the run thread
    QTimer statusTimer_;
    QString signalName_;
    bool ended_ = false;
    bool statusOnTerminal_ = false;
    bool warnedNotLogged_ = false;
    // Where logging stands, as the run's thread last reported it.
    bool logging_ = true;
    QString loggingNote_;
    std::int64_t lastStatusMs_ = -1;
    QString voltageText_, currentText_, powerText_;
};

} // namespace cli
