#pragma once

#include "RunOptions.h"
#include "RunReport.h"
#include "RunTally.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>

class QEvent;
class SignalWatch;
class TDataModdulADO;
namespace sleepguard {
class SleepGuard;
}

namespace cli {

// One unattended run of the load: opens the log, the CSV and the port, turns the input on,
// polls, and handles every reply as the main window does (the same decoding and texts, the same
// row in the same log, the same minimum-voltage rule), adding up capacity and energy beside it.
// Every end turns the input off and then hands the load back to its panel.
class RunSession : public QObject {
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

protected:
    bool event(QEvent* event) override;

private:
    bool OpenLog();
    bool OpenCsv();
    bool OpenPort();
    void Send(std::uint8_t mode);
    void Poll();
    void ProcessReply(const std::uint8_t* data, std::int64_t arrivedMs);
    void CheckProtection(std::int32_t millivolts);
    void ShowStatus(bool final);
    void End(EndReason reason, const QString& detail = QString());
    std::chrono::milliseconds Elapsed(std::int64_t atMs) const;

    RunOptions options_;
    QString error_;
    int intervalMs_ = 0;
    unsigned receiveMessage_ = 0;
    std::unique_ptr<TDataModdulADO> store_;
    QFile csv_;
    std::unique_ptr<sleepguard::SleepGuard> guard_;
    std::unique_ptr<SignalWatch> signals_;
    QTimer pollTimer_;
    QTimer lineWatch_;
    QTimer durationTimer_;
    QTimer statusTimer_;
    RunTally tally_;
    std::int64_t startMs_ = 0;
    std::int32_t protectCount_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool statusOnTerminal_ = false;
    bool warnedNotLogged_ = false;
    std::int64_t lastStatusMs_ = -1;
    QString voltageText_, currentText_, powerText_;
};

} // namespace cli
