#include "TDrenavoForm.h"

#include "Clock.h"
#include "DataModdulADO.h"
#include "DateTimeText.h"
#include "ErrorReport.h"
#include "MessageBoxes.h"
#include "MonitorRules.h"
#include "ReadingLog.h"
#include "ReadingText.h"
#include "Screen.h"
#include "SerialApi.h"
#include "SleepGuard.h"
#include "StrToInt.h"
#include "TClockDisplay.h"
#include "TComSet.h"
#include "TLineChart.h"
#include "TNumericInput.h"
#include "TSevenSegment.h"
#include "TStatusBar.h"
#include "TfrmCom232.h"
#include "WinMessage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstring>

frames::Frame CommandFrame{};
TDrenavoForm* DrenavoForm = nullptr;

TDrenavoForm::TDrenavoForm(QWidget* parent) : QWidget(parent) {
    BuildLayout();
    sleepGuard_ = new sleepguard::SleepGuard(QStringLiteral("Drenavo"),
                                             QStringLiteral("Polling the electronic load"), this);
    TimerSend = new QTimer(this);
    TimerSend->setInterval(300);
    TimeShow = new QTimer(this);
    TimeShow->setInterval(1000);
    connect(TimerSend, &QTimer::timeout, this,
            platform::Guarded(this, &TDrenavoForm::TimerSendTimer));
    connect(TimeShow, &QTimer::timeout, this,
            platform::Guarded(this, &TDrenavoForm::TimeShowTimer));
    FormCreate();
}

void TDrenavoForm::FormCreate() {
    ProtectCount = 0;
    ProtectElapsed = 0;
    CommReceiveMessage = RegisterWindowMessageA("CommDLLReceiveData");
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
    replyWatch_.Reply(platform::Now().toMSecsSinceEpoch());
    StatusBar1->SetPanelText(2, QString());
    std::memcpy(ReplyBuffer, data, frames::FrameLength);
    const frames::ReplyFields fields = frames::DecodeReply(ReplyBuffer);
    const QLocale locale = QLocale::system();
    const monitor::ReadingTexts texts = monitor::TextsOf(fields, locale.decimalPoint().front());
    const QString& current = texts.current;
    const QString& voltage = texts.voltage;
    const QString& power = texts.power;

    // Shown and charted as the texts read back, so the display agrees with the log.
    const double voltageShown = locale.toDouble(voltage.trimmed());
    const double currentShown = locale.toDouble(current.trimmed());
    const double powerShown = locale.toDouble(power.trimmed());
    VolVal->SetValue(voltageShown);
    CurVol->SetValue(currentShown);
    PowVol->SetValue(powerShown);
    Chart1->AddY(voltageShown);
    Chart2->AddY(currentShown);
    Chart3->AddY(powerShown);

    ShowLoggingState(
        monitor::LogReading(*DataModdulADO, texts, monitor::ArrivalTime(ReplyArrivedMs)));

    CheckProtection(fields.voltageMillivolts);
}

void TDrenavoForm::CheckProtection(std::int32_t millivolts) {
    if (!monitor::CountsAsLow(millivolts, monitor::MinimumMillivolts(Protect->Value()))) return;
    if (ProtectCount < INT32_MAX) ++ProtectCount;
    ProtectElapsed = monitor::ProtectElapsedMs(ProtectCount, TimerSend->interval());
    if (monitor::ProtectionTrips(ProtectElapsed)) ProtectionStop();
}

void TDrenavoForm::ProtectionStop() {
    TimerSend->stop();
    TimeShow->stop();
    BtnPc->setEnabled(true);
    BtnSelf->setEnabled(false);
    BtnOn->setEnabled(false);
    BtnOff->setEnabled(false);
    BtnOffClick();
    BtnSelfClick();
    platform::ShowWarningYes(QStringLiteral("The Minnum Voltag is Protect!"));
}

void TDrenavoForm::ShowLoggingState(bool logged) {
    // The store stays silent about a failed insert; without this note a whole run could go
    // unlogged while the operator believes it is being logged.
    StatusBar1->SetPanelText(1, logged ? QString() : NotLoggedNote);
}

bool TDrenavoForm::SendFrame(const std::uint8_t* bytes, std::uint16_t length) {
    return frmCom232->WriteFrame(bytes, length);
}

void TDrenavoForm::SendControlCommand(std::uint8_t mode) {
    frames::BuildControlCommand(CommandFrame, mode);
    SendFrame(CommandFrame.data(), frames::FrameLength);
}

void TDrenavoForm::BtnSetClick() {
    if (ComSet->exec() != QDialog::Accepted) return;
    const int port = ComSet->SelectedPortNumber();
    if (port < 1) {
        platform::ShowPlainMessage(QStringLiteral("com error!"));
        return;
    }
    const int baud = StrToInt(ComSet->ComboBox2->currentText());
    const int dataBits = StrToInt(ComSet->Edit1->text());
    const int stopBits = StrToInt(ComSet->Edit3->text());
    const int parity = StrToInt(ComSet->Edit2->text());
    const int interval = StrToInt(ComSet->Edit4->text());

    try {
        PortOpened = frmCom232->OpenPort(port, baud, dataBits, stopBits, parity);
        BtnPc->setEnabled(PortOpened);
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
    TimerSend->setInterval(monitor::EffectivePollInterval(interval, line));
    BtnSelf->setEnabled(BtnPc->isEnabled());
    if (!PortOpened)
        platform::ShowWarningYes(QStringLiteral("open comm %1 error!").arg(port),
                                 frmCom232->LastOpenError());
}

void TDrenavoForm::BtnPcClick() {
    BtnPc->setEnabled(false);
    SendControlCommand(frames::ModePcInputOff);
    BtnSelf->setEnabled(true);
    BtnOn->setEnabled(true);
}

void TDrenavoForm::BtnSelfClick() {
    BtnSelf->setEnabled(false);
    SendControlCommand(frames::ModePanelControl);
    BtnPc->setEnabled(true);
    BtnOn->setEnabled(false);
    BtnOff->setEnabled(false);
}

void TDrenavoForm::BtnOnClick() {
    // The store counts a long log once (a third of a second at a million rows) and then keeps
    // the count; counted here, that is done before the input is on and the poll starts rather
    // than at the first reading.
    if (DataModdulADO != nullptr) DataModdulADO->ReadingCount();
    BtnOn->setEnabled(false);
    BtnOff->setEnabled(true);
    SendControlCommand(frames::ModePcInputOn);
    StartTime = platform::Now();
    replyWatch_.Start(StartTime.toMSecsSinceEpoch());
    TimerSend->start();
    TimeShow->start();
    sleepGuard_->Hold();
}

void TDrenavoForm::BtnOffClick() {
    BtnOff->setEnabled(false);
    BtnOn->setEnabled(true);
    TimerSend->stop();
    TimeShow->stop();
    sleepGuard_->Release();
    StatusBar1->SetPanelText(2, QString()); // says nothing about a line no longer polled
    SendControlCommand(frames::ModePcInputOff);
    // The run's rows go into the log file itself, so that a copy of that file alone holds
    // them; the protection stop and closing the window come through here too.
    if (DataModdulADO != nullptr) DataModdulADO->Checkpoint();
}

void TDrenavoForm::TimerSendTimer() {
    StatusBar1->SetPanelText(0, QStringLiteral("Baud Rate:") + ComSet->ComboBox2->currentText());
    // Without this note a load that stopped answering goes unnoticed: the readouts just freeze
    // on their last values while the clock runs on.
    const bool silent = replyWatch_.Poll(platform::Now().toMSecsSinceEpoch());
    StatusBar1->SetPanelText(2, silent ? NoReplyNote : QString());
    frames::Frame request = frames::BuildStatusRequest();
    SendFrame(request.data(), frames::FrameLength);
}

void TDrenavoForm::TimeShowTimer() {
    ShowElapsedTime();
    if (DataModdulADO != nullptr) DataModdulADO->CheckpointIfDue();
}

void TDrenavoForm::ShowElapsedTime() {
    const auto parts = monitor::ElapsedClockParts(StartTime.msecsTo(platform::Now()));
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
    BtnOffClick();
    BtnSelfClick();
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
