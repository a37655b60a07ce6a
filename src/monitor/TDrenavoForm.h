#pragma once

#include "Frames.h"
#include "PortMap.h"
#include "ReplyWatch.h"

#include <QDateTime>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class TClockDisplay;
class TLineChart;
class TNumericInput;
class TSevenSegment;
class TStatusBar;
namespace sleepguard {
class SleepGuard;
}

// The buffer every control command is built in and sent from; it keeps the last command until
// the next one overwrites it.
extern frames::Frame CommandFrame;

// The main window: toolbar, load control, and the receiving end of the serial channel.
class TDrenavoForm : public QWidget {
    Q_OBJECT
public:
    explicit TDrenavoForm(QWidget* parent = nullptr);

    static std::uint8_t FrameChecksum(frames::Frame frame) { return frames::FrameChecksum(frame); }

    // The one entry for sending a frame to the load.
    bool SendFrame(const std::uint8_t* bytes, std::uint16_t length);
    // Takes one accepted 26-byte delivery from the serial library.
    void ReceiveCommData(const std::uint8_t* bytes, std::int32_t count);
    // The consumer of every accepted delivery.
    void ProcessReply(const std::uint8_t* data, std::uint16_t length);

    void BtnSetClick();
    void BtnPcClick();
    void BtnSelfClick();
    void BtnOnClick();
    void BtnOffClick();
    void TimerSendTimer();
    void TimeShowTimer();
    void ShowElapsedTime();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void FormClose();
    // The minimum-voltage check, run last for every reading with its raw voltage.
    void CheckProtection(std::int32_t millivolts);
    void ProtectionStop();

    // Shown in status-bar panel 1 while readings are not being logged.
    static inline const QString NotLoggedNote = QStringLiteral("Not logged!");
    // Shown in status-bar panel 2 while polling runs and the load does not answer.
    static inline const QString NoReplyNote = QStringLiteral("No reply!");

    // What "Query" and "About" show; the start-up code provides them.
    std::function<void()> ShowRecordsWindow;
    std::function<void()> ShowAboutBox;

    QFrame* Panel1;
    QToolButton* BtnSet;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton5;
    TClockDisplay* Time;
    QFrame* Panel;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    TSevenSegment* VolVal;
    TSevenSegment* CurVol;
    TSevenSegment* PowVol;
    TLineChart* Chart1;
    TLineChart* Chart2;
    TLineChart* Chart3;
    QLabel* Label4;
    TNumericInput* Protect;
    QPushButton* BtnPc;
    QPushButton* BtnSelf;
    QPushButton* BtnOn;
    QPushButton* BtnOff;
    TStatusBar* StatusBar1;
    QTimer* TimerSend;
    QTimer* TimeShow;

    QDateTime StartTime;
    bool PortOpened = false;
    std::int32_t ProtectCount = 0;
    std::int64_t ProtectElapsed = 0;
    unsigned CommReceiveMessage = 0;
    // When the delivery being handled arrived (platform::MonotonicMs()), -1 outside one.
    qint64 ReplyArrivedMs = -1;
    std::int32_t MessageLength = 0;
    std::uint8_t MessageBuffer[129] = {};
    std::uint8_t ReplyBuffer[frames::FrameLength] = {};

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void FormCreate();
    void SendControlCommand(std::uint8_t mode);
    void ShowLoggingState(bool logged);
    bool centred_ = false;
    // The line settings of the last port opened, which stays open until another one opens.
    std::optional<serlynx::LineSettings> lineInForce_;
    monitor::ReplyWatch replyWatch_;
    // Held from "Load ON" until polling ends, so the host does not suspend mid-run.
    sleepguard::SleepGuard* sleepGuard_;
};

extern TDrenavoForm* DrenavoForm;
