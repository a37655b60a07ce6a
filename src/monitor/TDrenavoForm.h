#pragma once

#include "frames/Frames.h"
#include "run/Events.h"
#include "run/SerialLink.h"
#include "serlynx/PortMap.h"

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
namespace run {
class Deliveries;
class RunThread;
class Session;
} // namespace run

// The buffer every control command is built in and sent from; it keeps the last command until
// the next one overwrites it.
extern frames::Frame CommandFrame;

// The main window: toolbar, load control, and the receiving end of the serial channel. The run
// itself (poll, log, protection, every end) is a run::Session the window drives through its
// handlers and paints from; the window is also that session's line to the load (run::SerialLink),
// so every frame still goes out through SendFrame and the control-command buffer.
//
// Given a run thread, the session lives there: the serial library delivers the replies to it
// directly, the handlers call into it (and wait for it: it never waits for the window), and what
// it reports is painted when the window's thread gets to it, so that a window that is slow to
// paint or blocked never delays a status request, a reading, the protection or an end. Without
// one (tests that drive the window alone) it lives on the window's thread.
class TDrenavoForm : public QWidget, public run::SerialLink {
    Q_OBJECT
public:
    explicit TDrenavoForm(QWidget* parent = nullptr, run::RunThread* runThread = nullptr);
    ~TDrenavoForm() override;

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
    // The buttons and the clock of "Load OFF", also for a run stopped elsewhere (a remote stop,
    // taken on the run's thread).
    void ShowRunStopped();
    void TimerSendTimer();
    void TimeShowTimer();
    void ShowElapsedTime();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void FormClose();
    // Runs the protection stop: polling stopped, "Load OFF" and "Self Control" sent, the warning.
    void ProtectionStop();
    // Closes the window for a reason other than the operator's close (a signal, a lost display),
    // so that the run ends with that reason.
    void CloseFor(run::EndReason reason);
    // FormClose for that reason, without closing (an exit path that is already under way).
    void FormCloseFor(run::EndReason reason);
    // The two frames of the close for an exit path off the GUI thread; touches no widget.
    void SendEndFrames();

    run::Session& Run() { return *run_; }
    // The serial library's deliveries no longer reach the run: for the shutdown, before the
    // objects the run reports to go.
    void LetGoOfRun();

    // A note of something beside the run (the lab's broker or central store) for the last
    // status-bar panel, under a name of its own; an empty note takes it away. `why` goes into the
    // panel's tool tip. The panel shows "No reply!" alone while the line is silent, else these
    // notes and then the run's charge and energy.
    void SetStationNote(const QString& source, const QString& note, const QString& why = {});

    // Shown in status-bar panel 1 while readings are not being logged.
    static inline const QString NotLoggedNote = QStringLiteral("Not logged!");
    // Shown in status-bar panel 2 while polling runs and the load does not answer.
    static inline const QString NoReplyNote = QStringLiteral("No reply!");
    // Beside it while the port's device is gone (an adapter pulled), and while blocks that are
    // no reply are dropped.
    static inline const QString PortGoneNote = QStringLiteral("Port gone!");
    static inline const QString BadRepliesNote = QStringLiteral("Bad replies!");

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
    QTimer* TimeShow;

private:
    // Declared before the designed names below that refer into it.
    run::Session* run_;

public:
    // The run's poll timer, its start time and its protection count, under their designed names.
    QTimer* const TimerSend;
    const QDateTime& StartTime;
    const std::int32_t& ProtectCount;
    const std::int64_t& ProtectElapsed;
    bool PortOpened = false;
    unsigned CommReceiveMessage = 0;
    // The library's word that the port's device went away or is back ("CommDLLPortState").
    unsigned PortStateMessage = 0;
    // When the delivery being handled arrived (platform::MonotonicMs()), -1 outside one.
    qint64 ReplyArrivedMs = -1;
    std::int32_t MessageLength = 0;
    std::uint8_t MessageBuffer[129] = {};
    std::uint8_t ReplyBuffer[frames::FrameLength] = {};

protected:
    // run::SerialLink: the run's frames go out through SendFrame.
    void Write(const std::uint8_t* bytes, std::uint16_t length) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void FormCreate();
    void ShowReading(const run::Reading& reading);
    void ShowLineSilent(bool silent);
    void ShowLastPanel();
    void RunEnded(const run::EndInfo& info);
    void ShowLoggingState(bool logged);
    // Where logging stands, as the run's thread last reported it.
    bool logging_ = true;
    QString loggingNote_;
    void TellUnwritten();
    void StopFor(run::EndReason reason);
    // Runs `work` on the session's thread and waits for it.
    void CallRun(const std::function<void()>& work);
    bool centred_ = false;
    run::Deliveries* deliveries_ = nullptr; // on the run thread, when there is one
    // What the run last reported, as the window paints it.
    bool silent_ = false;
    double ampHours_ = 0;
    double wattHours_ = 0;
    // The line settings of the last port opened, which stays open until another one opens.
    std::optional<serlynx::LineSettings> lineInForce_;
    run::EndReason closeReason_ = run::EndReason::Closed;
    bool toldUnwritten_ = false;
    struct StationNote {
        QString source, note, why;
    };
    QList<StationNote> stationNotes_;
};

extern TDrenavoForm* DrenavoForm;
