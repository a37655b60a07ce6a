#include "TDrenavoForm.h"

#include "Clock.h"
#include "DataModdulADO.h"
#include "ErrorReport.h"
#include "MessageBoxes.h"
#include "ReadingLog.h"
#include "ReadingText.h"
#include "Rules.h"
#include "Screen.h"
#include "SerialApi.h"
#include "Session.h"
#include "TClockDisplay.h"
#include "TComSet.h"
#include "TLineChart.h"
#include "TNumericInput.h"
#include "TSevenSegment.h"
#include "TStatusBar.h"
#include "TfrmCom232.h"
#include "WinMessage.h"
#include "serlynx.h"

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
} // namespace

TDrenavoForm::TDrenavoForm(QWidget* parent)
    : QWidget(parent),
      run_(new run::Session(*this, DataModdulADO, run::Clock::System(), QStringLiteral("Drenavo"),
                            QStringLiteral("Polling the electronic load"), this)),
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
    connect(run_, &run::Session::LoggingChanged, this,
            [this](bool logging, const QString&) { ShowLoggingState(logging); });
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
    FormCreate();
}

TDrenavoForm::~TDrenavoForm() = default;

void TDrenavoForm::FormCreate() {
    CommReceiveMessage = RegisterWindowMessageA("CommDLLReceiveData");
    PortStateMessage = RegisterWindowMessageA("CommDLLPortState");
    Serial().SetWinHandle(static_cast<intptr_t>(winId()));
}

bool TDrenavoForm::event(QEvent* event) {
    // A failed registration leaves the id at 0, which no event carries, so nothing else is
    // ever taken for a delivery.
    if (CommReceiveMessage != 0 && event->type() == static_cast<QEvent::Type>(CommReceiveMessage)) {
        if (auto* message = dynamic_cast<TWinMessage*>(event); message && message->WParam() == 26) {
            ReplyArrivedMs = message->ArrivedMs();
            platform::RunGuarded([&] { ReceiveCommData(message->LParam(), 26); });
            ReplyArrivedMs = -1;
        }
        return true;
    }
    if (PortStateMessage != 0 && event->type() == static_cast<QEvent::Type>(PortStateMessage)) {
        if (auto* message = dynamic_cast<TWinMessage*>(event); message && message->WParam() >= 1) {
            const QString device = QString::fromLocal8Bit(
                reinterpret_cast<const char*>(message->LParam() + 1), int(message->WParam() - 1));
            run_->PortChanged(message->LParam()[0] == SERLYNX_PORT_LOST, device);
        }
        return true;
    }
    return QWidget::event(event);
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
    run_->limits().minimumVolts = Protect->Value();
    run_->Deliver(ReplyBuffer, frames::FrameLength, ReplyArrivedMs);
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
    ShowLoggingState(run_->Logging());
    ShowLastPanel();
}

void TDrenavoForm::ShowLineSilent(bool) {
    ShowLastPanel();
}

void TDrenavoForm::SetStationNote(const QString& source, const QString& note, const QString& why) {
    stationNotes_.removeIf([&](const StationNote& n) { return n.source == source; });
    if (!note.isEmpty()) stationNotes_.append({source, note, why});
    ShowLastPanel();
}

void TDrenavoForm::ShowLastPanel() {
    QStringList parts, whys;
    if (run_->IsSilent()) parts << NoReplyNote;
    for (const StationNote& n : stationNotes_) {
        parts << n.note;
        if (!n.why.isEmpty()) whys << n.why;
    }
    // The run's charge and energy, from the first "Load ON" on, unless the line is silent.
    if (!StartTime.isNull() && !run_->IsSilent()) {
        const QChar point = QLocale().decimalPoint().front();
        parts << QStringLiteral("%1 Ah  %2 Wh")
                     .arg(run::AmpHoursText(run_->tally().AmpHours(), point),
                          run::WattHoursText(run_->tally().WattHours(), point));
    }
    StatusBar1->SetPanelText(2, parts.join(QStringLiteral("  ")));
    StatusBar1->Panel(2)->setToolTip(whys.join(u'\n'));
}

void TDrenavoForm::ProtectionStop() {
    run_->End(run::EndReason::Protection);
}

void TDrenavoForm::RunEnded(const run::EndInfo& info) {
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
    StatusBar1->Panel(1)->setToolTip(run_->LoggingNote());
}

bool TDrenavoForm::SendFrame(const std::uint8_t* bytes, std::uint16_t length) {
    return frmCom232->WriteFrame(bytes, length);
}

void TDrenavoForm::SendControl(std::uint8_t mode) {
    frames::BuildControlCommand(CommandFrame, mode);
    SendFrame(CommandFrame.data(), frames::FrameLength);
}

std::int64_t TDrenavoForm::DroppedBlocks() {
    return Serial().GetDroppedBlocks ? Serial().GetDroppedBlocks() : 0;
}

void TDrenavoForm::SendStatusRequest() {
    frames::Frame request = frames::BuildStatusRequest();
    SendFrame(request.data(), frames::FrameLength);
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
    TimerSend->setInterval(run::EffectivePollInterval(interval, line));
    if (PortOpened || !portInUse) BtnSelf->setEnabled(BtnPc->isEnabled());
    if (!PortOpened)
        platform::ShowWarningYes(QStringLiteral("open comm %1 error!").arg(port),
                                 frmCom232->LastOpenError());
}

void TDrenavoForm::BtnPcClick() {
    Disable(this, BtnPc);
    run_->TakeControl();
    BtnSelf->setEnabled(true);
    BtnOn->setEnabled(true);
}

void TDrenavoForm::BtnSelfClick() {
    Disable(this, BtnSelf);
    run_->HandBack();
    BtnPc->setEnabled(true);
    Disable(this, BtnOn);
    Disable(this, BtnOff);
}

void TDrenavoForm::BtnOnClick() {
    Disable(this, BtnOn);
    BtnOff->setEnabled(true);
    run_->Start();
    TimeShow->start();
    ShowLastPanel();
}

void TDrenavoForm::BtnOffClick() {
    StopFor(run::EndReason::LoadOff);
}

void TDrenavoForm::RemoteStop() {
    if (run_->IsPolling()) StopFor(run::EndReason::RemoteStop);
}

void TDrenavoForm::StopFor(run::EndReason reason) {
    Disable(this, BtnOff);
    BtnOn->setEnabled(true);
    TimeShow->stop();
    run_->Stop(reason);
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
    run_->End(closeReason_);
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
    const std::size_t left = DataModdulADO->FinishWrites();
    if (left == 0) return;
    const QString text = TDataModdulADO::UnwrittenText(left, DataModdulADO->UnwrittenWhy()) + u'.';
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
