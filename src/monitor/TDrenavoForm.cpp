#include "monitor/TDrenavoForm.h"

#include "comport/SerialApi.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "platform/Clock.h"
#include "platform/ErrorReport.h"
#include "platform/MessageBoxes.h"
#include "platform/Screen.h"
#include "run/Deliveries.h"
#include "run/LogWriter.h"
#include "run/ReadingLog.h"
#include "run/ReadingText.h"
#include "run/Rules.h"
#include "run/RunThread.h"
#include "run/Session.h"
#include "serlynx/SerlynxObject.h"
#include "store/DataModdulADO.h"
#include "widgets/TClockDisplay.h"
#include "widgets/TLineChart.h"
#include "widgets/TNumericInput.h"
#include "widgets/TSevenSegment.h"
#include "widgets/TStatusBar.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

frames::Frame CommandFrame{};
TDrenavoForm* DrenavoForm = nullptr;

namespace {
// Disabling the button that has the focus would let Qt hand the focus on to the next widget in
// the tab order, the "Minimum Voltage" field with its text selected, where one stray key changes
// the protection limit. The focus goes to the window itself instead, which takes no typing.
void Disable(QWidget* window, QPushButton* button) {
    if (button->hasFocus()) window->setFocus(Qt::OtherFocusReason);
    button->setEnabled(false);
}

// The session is made on the thread it lives on.
run::Session* MakeSession(run::Link& link, run::RunThread* thread) {
    run::Session* session = nullptr;
    const auto make = [&] {
        session =
            new run::Session(link, DataModdulADO, run::Clock::System(), QStringLiteral("Drenavo"),
                             QStringLiteral("Polling the electronic load"));
    };
    if (thread != nullptr)
        thread->Call(make);
    else
        make();
    return session;
}

// The frames go out from the run's thread, and on an exit path from wherever it runs: the
// channel's send buffer is filled by one at a time (the control-command buffer is filled under
// the line's own lock, run::SerialLink, which holds this one while it sends).
std::recursive_mutex& SendLock() {
    static std::recursive_mutex lock;
    return lock;
}
} // namespace

TDrenavoForm::TDrenavoForm(QWidget* parent, run::RunThread* runThread)
    : QWidget(parent), run::SerialLink(CommandFrame), run_(MakeSession(*this, runThread)),
      TimerSend(run_->PollTimer()), StartTime(run_->StartTime()),
      ProtectCount(run_->ProtectCount()), ProtectElapsed(run_->ProtectElapsed()) {
    BuildLayout();
    TimeShow = new QTimer(this);
    TimeShow->setInterval(1000);
    connect(TimeShow, &QTimer::timeout, this,
            platform::Guarded(this, &TDrenavoForm::TimeShowTimer));
    connect(run_, &run::Session::RequestDue, this,
            platform::Guarded(this, &TDrenavoForm::TimerSendTimer));
    connect(run_, &run::Session::ReadingTaken, this, [this](const run::Reading& reading) {
        platform::RunGuarded([&] { ShowReading(reading); });
    });
    connect(run_, &run::Session::LineSilent, this, &TDrenavoForm::ShowLineSilent);
    // A reading written beside the poll is told here once its write is done, and the note as
    // the writer's thread reports it (the count of readings waiting, their reason).
    connect(run_, &run::Session::LoggingChanged, this, [this](bool logging, const QString&) {
        logging_ = logging;
        ShowLoggingState(logging);
    });
    connect(run_, &run::Session::LoggingNoteChanged, this,
            [this](bool logging, const QString& note) {
                logging_ = logging;
                loggingNote_ = note;
                ShowLoggingState(logging);
            });
    connect(run_, &run::Session::PortState, this, [this](bool lost, const QString& device) {
        SetStationNote(QStringLiteral("port"), lost ? PortGoneNote : QString(),
                       QStringLiteral("%1 is gone; it is opened again as soon as it is back, and a "
                                      "\"Load OFF\" pressed meanwhile goes out then")
                           .arg(device));
    });
    connect(run_, &run::Session::Dropping, this, [this](bool dropping) {
        SetStationNote(QStringLiteral("line"), dropping ? BadRepliesNote : QString(),
                       QStringLiteral("Blocks that are no reply of the load are being dropped"));
    });
    connect(run_, &run::Session::Ended, this,
            [this](const run::EndInfo& info) { platform::RunGuarded([&] { RunEnded(info); }); });
    // The minimum typed in the field applies from the next reading on, wherever the readings are
    // taken.
    connect(Protect, &TNumericInput::valueChanged, this, [this](double volts) {
        CallRun([this, volts] { run_->limits().minimumVolts = volts; });
    });
    CallRun([this, volts = Protect->Value()] { run_->limits().minimumVolts = volts; });
    if (runThread != nullptr) runThread->Call([this] { deliveries_ = new run::Deliveries(*run_); });
    FormCreate();
}

TDrenavoForm::~TDrenavoForm() {
    // Deliveries go back to the application's thread before their receiver goes.
    if (deliveries_ != nullptr) SetReceiverObject(nullptr);
    CallRun([this] {
        delete deliveries_;
        deliveries_ = nullptr;
        delete run_;
    });
}

void TDrenavoForm::LetGoOfRun() {
    if (deliveries_ == nullptr) return;
    SetReceiverObject(nullptr);
    CallRun([this] { deliveries_->Close(); });
}

void TDrenavoForm::CallRun(const std::function<void()>& work) {
    run::CallOn(run_, work);
}

void TDrenavoForm::FormCreate() {
    const run::DeliveryMessages messages;
    CommReceiveMessage = messages.receive;
    PortStateMessage = messages.portState;
    Serial().SetWinHandle(static_cast<intptr_t>(winId()));
    // With a run thread, the replies go to the run there and never wait for this window.
    if (deliveries_ != nullptr) SetReceiverObject(deliveries_);
}

bool TDrenavoForm::event(QEvent* event) {
    const run::DeliveryMessages messages{CommReceiveMessage, PortStateMessage};
    const std::optional<run::Delivery> delivery = messages.Read(event);
    if (!delivery) return QWidget::event(event);
    if (delivery->kind == run::Delivery::Kind::Reply) {
        ReplyArrivedMs = delivery->arrivedMs;
        platform::RunGuarded([&] { ReceiveCommData(delivery->block, delivery->length); });
        ReplyArrivedMs = -1;
    } else if (delivery->kind == run::Delivery::Kind::PortState) {
        CallRun([this, lost = delivery->lost, device = delivery->device] {
            run_->PortChanged(lost, device);
        });
    }
    return true;
}

void TDrenavoForm::ReceiveCommData(const std::uint8_t* bytes, std::int32_t count) {
    if (count < 0 || count > static_cast<std::int32_t>(sizeof MessageBuffer)) return;
    std::memcpy(MessageBuffer, bytes, static_cast<size_t>(count));
    MessageLength = count;
    ProcessReply(MessageBuffer, static_cast<std::uint16_t>(MessageLength));
}

void TDrenavoForm::ProcessReply(const std::uint8_t* data, std::uint16_t length) {
    if (length != frames::FrameLength) return;
    std::memcpy(ReplyBuffer, data, frames::FrameLength);
    // The minimum typed in the field applies from the next reading on.
    const double minimum = Protect->Value();
    const qint64 arrived = ReplyArrivedMs;
    CallRun([this, minimum, arrived] {
        run_->limits().minimumVolts = minimum;
        run_->Deliver(ReplyBuffer, frames::FrameLength, arrived);
    });
}

void TDrenavoForm::ShowReading(const run::Reading& reading) {
    // Shown and charted as the logged texts read back, so the display agrees with the log.
    const double voltageShown = run::ValueOf(reading.texts.voltage);
    const double currentShown = run::ValueOf(reading.texts.current);
    const double powerShown = run::ValueOf(reading.texts.power);
    VolVal->SetValue(voltageShown);
    CurVol->SetValue(currentShown);
    PowVol->SetValue(powerShown);
    Chart1->AddY(voltageShown, reading.at);
    Chart2->AddY(currentShown, reading.at);
    Chart3->AddY(powerShown, reading.at);
    ampHours_ = reading.ampHours;
    wattHours_ = reading.wattHours;
    ShowLoggingState(logging_);
    ShowLastPanel();
}

void TDrenavoForm::ShowLineSilent(bool silent) {
    silent_ = silent;
    ShowLastPanel();
}

void TDrenavoForm::SetStationNote(const QString& source, const QString& note, const QString& why) {
    stationNotes_.removeIf([&](const StationNote& n) { return n.source == source; });
    if (!note.isEmpty()) stationNotes_.append({source, note, why});
    ShowLastPanel();
}

void TDrenavoForm::ShowLastPanel() {
    QStringList parts, whys;
    if (silent_) parts << NoReplyNote;
    for (const StationNote& n : stationNotes_) {
        parts << n.note;
        if (!n.why.isEmpty()) whys << n.why;
    }
    // The run's charge and energy, from the first "Load ON" on, unless the line is silent.
    if (!StartTime.isNull() && !silent_) {
        const QChar point = QLocale().decimalPoint().front();
        parts << QStringLiteral("%1 Ah  %2 Wh")
                     .arg(run::AmpHoursText(ampHours_, point),
                          run::WattHoursText(wattHours_, point));
    }
    StatusBar1->SetPanelText(2, parts.join(QStringLiteral("  ")));
    StatusBar1->Panel(2)->setToolTip(whys.join(u'\n'));
}

void TDrenavoForm::ProtectionStop() {
    CallRun([this] { run_->End(run::EndReason::Protection); });
}

void TDrenavoForm::RunEnded(const run::EndInfo& info) {
    // A remote stop is "Load OFF" from the lab (run::Session::Stop, taken on the run's thread):
    // the buttons and the clock as after a click on it.
    if (info.reason == run::EndReason::RemoteStop && info.wasPolling) ShowRunStopped();
    if (info.reason != run::EndReason::Protection) return;
    TimeShow->stop();
    BtnPc->setEnabled(true);
    Disable(this, BtnSelf);
    Disable(this, BtnOn);
    Disable(this, BtnOff);
    platform::ShowWarningYes(QStringLiteral("The Minnum Voltag is Protect!"));
}

void TDrenavoForm::ShowLoggingState(bool logged) {
    // The store stays silent about a failed insert or readings that wait in memory; without
    // this note a whole run could go unlogged while the operator believes it is being logged.
    StatusBar1->SetPanelText(1, logged ? QString() : NotLoggedNote);
    StatusBar1->Panel(1)->setToolTip(loggingNote_);
}

bool TDrenavoForm::SendFrame(const std::uint8_t* bytes, std::uint16_t length) {
    std::lock_guard<std::recursive_mutex> lock(SendLock());
    return frmCom232->WriteFrame(bytes, length);
}

void TDrenavoForm::Write(const std::uint8_t* bytes, std::uint16_t length) {
    SendFrame(bytes, length);
}

void TDrenavoForm::BtnSetClick() {
    if (ComSet->exec() != QDialog::Accepted) return;
    const TComSet::Settings choice = ComSet->Chosen();
    const int port = choice.port;
    if (port < 1) {
        platform::ShowPlainMessage(QStringLiteral("com error!"));
        return;
    }
    const int baud = choice.baud, dataBits = choice.dataBits, stopBits = choice.stopBits,
              parity = choice.parity, interval = choice.intervalMs;

    // A port that stays open after a refused reopen is still the one in use: the buttons keep
    // what they allowed, so a running load can still be switched off and handed back.
    const bool portInUse = lineInForce_.has_value();
    try {
        PortOpened = frmCom232->OpenPort(port, baud, dataBits, stopBits, parity);
        if (PortOpened || !portInUse) BtnPc->setEnabled(PortOpened);
    } catch (...) {
        PortOpened = false;
    }
    // The floor follows the line the polls really go out on: the new one when it opened, else
    // the one still open; settings that open nothing have no line of their own to follow. The
    // open neither serves events nor reads the timer, so setting the interval after it is the
    // same to the operator as setting it before.
    const std::optional<serlynx::LineSettings> chosen =
        serlynx::CheckLineSettings(baud, parity, dataBits, stopBits);
    if (PortOpened && chosen) lineInForce_ = *chosen;
    const serlynx::LineSettings line =
        lineInForce_ ? *lineInForce_ : chosen.value_or(serlynx::LineSettings{});
    const int pollMs = run::EffectivePollInterval(interval, line);
    CallRun([this, pollMs] { TimerSend->setInterval(pollMs); });
    if (PortOpened || !portInUse) BtnSelf->setEnabled(BtnPc->isEnabled());
    if (!PortOpened)
        platform::ShowWarningYes(QStringLiteral("open comm %1 error!").arg(port),
                                 frmCom232->LastOpenError());
}

void TDrenavoForm::BtnPcClick() {
    Disable(this, BtnPc);
    CallRun([this] { run_->TakeControl(); });
    BtnSelf->setEnabled(true);
    BtnOn->setEnabled(true);
}

void TDrenavoForm::BtnSelfClick() {
    Disable(this, BtnSelf);
    CallRun([this] { run_->HandBack(); });
    BtnPc->setEnabled(true);
    Disable(this, BtnOn);
    Disable(this, BtnOff);
}

void TDrenavoForm::BtnOnClick() {
    Disable(this, BtnOn);
    BtnOff->setEnabled(true);
    CallRun([this] { run_->Start(); });
    ampHours_ = wattHours_ = 0;
    TimeShow->start();
    ShowLastPanel();
}

void TDrenavoForm::BtnOffClick() {
    StopFor(run::EndReason::LoadOff);
}

void TDrenavoForm::StopFor(run::EndReason reason) {
    ShowRunStopped();
    CallRun([this, reason] { run_->Stop(reason); });
}

void TDrenavoForm::ShowRunStopped() {
    Disable(this, BtnOff);
    BtnOn->setEnabled(true);
    TimeShow->stop();
}

void TDrenavoForm::TimerSendTimer() {
    StatusBar1->SetPanelText(0, QStringLiteral("Baud Rate:") + ComSet->ComboBox2->currentText());
}

void TDrenavoForm::TimeShowTimer() {
    ShowElapsedTime();
}

void TDrenavoForm::ShowElapsedTime() {
    const auto parts = run::ElapsedClockParts(StartTime.msecsTo(platform::Now()));
    Time->SetHours(parts.hours);
    Time->SetMinutes(parts.minutes);
    Time->SetSeconds(parts.seconds);
}

void TDrenavoForm::SpeedButton3Click() {
    if (ShowRecordsWindow) ShowRecordsWindow();
}

void TDrenavoForm::SpeedButton4Click() {
    if (ShowAboutBox) ShowAboutBox();
}

void TDrenavoForm::SpeedButton5Click() {
    close();
}

void TDrenavoForm::FormClose() {
    // As "Load OFF" then "Self Control", whatever the buttons and the port: both frames go out.
    TimeShow->stop();
    // Once in the window's life, whichever exit path comes first (a signal may have ended the run
    // on the run's thread already).
    CallRun([this, reason = closeReason_] { run_->Close(reason); });
    Disable(this, BtnOff);
    Disable(this, BtnSelf);
    Disable(this, BtnOn);
    BtnPc->setEnabled(true);
    TellUnwritten();
}

void TDrenavoForm::TellUnwritten() {
    if (DataModdulADO == nullptr || toldUnwritten_) return;
    toldUnwritten_ = true;
    // Readings still waiting get a bounded time to go in; what is left is said before the
    // window goes, so that no run ends looking complete while part of it is only in memory.
    // The end of logging is the log writer's, after the run's last reading.
    run::LogWriter::Unwritten left;
    CallRun([this, &left] { left = run_->Log().Finish(); });
    if (left.count == 0) return;
    const QString text = TDataModdulADO::UnwrittenText(left.count, left.why) + u'.';
    const QString details = QStringLiteral("Database file: %1").arg(TDataModdulADO::DatabasePath());
    ShowLoggingState(false);
    std::fprintf(stderr, "drenavo: %s\n", qPrintable(text));
    std::fflush(stderr);
    // Nobody may be there to answer a box at a signal or a lost display: standard error only.
    if (closeReason_ == run::EndReason::Closed) platform::ShowWarningYes(text, details);
}

void TDrenavoForm::CloseFor(run::EndReason reason) {
    closeReason_ = reason;
    close();
}

void TDrenavoForm::FormCloseFor(run::EndReason reason) {
    closeReason_ = reason;
    FormClose();
}

void TDrenavoForm::SendEndFrames() {
    run_->SendEndFrames();
}

void TDrenavoForm::closeEvent(QCloseEvent* event) {
    platform::RunGuarded([this] { FormClose(); });
    event->accept();
}

void TDrenavoForm::showEvent(QShowEvent* event) {
    if (!centred_) {
        centred_ = true;
        platform::CentreOnScreen(this);
    }
    QWidget::showEvent(event);
}
