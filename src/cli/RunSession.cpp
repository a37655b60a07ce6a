#include "RunSession.h"

#include "ADOConnection.h"
#include "Clock.h"
#include "DataModdulADO.h"
#include "Frames.h"
#include "LogInfo.h"
#include "MonitorRules.h"
#include "PortMap.h"
#include "ReadingLog.h"
#include "ReadingText.h"
#include "SerialApi.h"
#include "SerlynxObject.h"
#include "SignalWatch.h"
#include "SleepGuard.h"
#include "WinMessage.h"

#include <QFileInfo>
#include <QLocale>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

void Err(const QString& text) {
    std::fputs(qPrintable(text), stderr);
    std::fflush(stderr);
}

QString SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(signal);
}

} // namespace

RunSession::RunSession(RunOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    pollTimer_.setTimerType(Qt::PreciseTimer);
    lineWatch_.setSingleShot(true);
    durationTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5% early; a run of 24h must not end 72 minutes short.
    durationTimer_.setTimerType(Qt::PreciseTimer);
    lineWatch_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { Poll(); });
    connect(&lineWatch_, &QTimer::timeout, this, [this] {
        End(EndReason::LineLost,
            QStringLiteral("no reply for %1 ms").arg(options_.lineTimeout.count()));
    });
    connect(&durationTimer_, &QTimer::timeout, this, [this] { End(EndReason::Duration); });
    connect(&statusTimer_, &QTimer::timeout, this, [this] { ShowStatus(false); });
}

RunSession::~RunSession() {
    // Deliveries must not reach a session that is gone.
    SetReceiverObject(nullptr);
}

bool RunSession::Start() {
    if (!OpenLog() || !OpenCsv() || !OpenPort()) return false;

    const std::optional<serlynx::LineSettings> line = serlynx::CheckLineSettings(
        options_.baud, options_.parity, options_.dataBits, options_.stopBits);
    intervalMs_ = monitor::EffectivePollInterval(options_.intervalMs, *line);
    if (intervalMs_ != options_.intervalMs)
        Err(QStringLiteral("drenavo-cli: polling every %1 ms, the shortest this line carries\n")
                .arg(intervalMs_));

    receiveMessage_ = RegisterWindowMessageA("CommDLLReceiveData");
    SetReceiverObject(this);
    signals_ = std::make_unique<SignalWatch>(
        [this](int signal) { End(EndReason::Signal, SignalName(signal)); });
    guard_ = std::make_unique<sleepguard::SleepGuard>(
        QStringLiteral("drenavo-cli"),
        QStringLiteral("Unattended run polling the electronic load"));
    guard_->Hold();

    Send(frames::ModePcInputOn);
    startMs_ = platform::MonotonicMs();
    tally_.Start(startMs_);
    started_ = true;
    pollTimer_.start(intervalMs_);
    lineWatch_.start(options_.lineTimeout);
    if (options_.duration) durationTimer_.start(*options_.duration);
    statusOnTerminal_ = ::isatty(STDERR_FILENO) == 1;
    if (!statusOnTerminal_) statusTimer_.start(options_.statusEvery);
    return true;
}

bool RunSession::OpenLog() {
    if (options_.noLog) return true;
    if (!options_.dbPath.isEmpty()) TDataModdulADO::SetDatabaseFile(options_.dbPath);
    store_ = OpenStore(&error_);
    if (!store_) return false;
    // A long log is counted once, now, rather than at the first reading, where it would delay
    // the poll (a third of a second at a million rows).
    store_->ReadingCount();
    const QString path = TDataModdulADO::DatabasePath();
    if (!QFileInfo(path).isWritable()) {
        error_ = QStringLiteral("cannot write to the log %1: the file is read-only").arg(path);
        return false;
    }
    return true;
}

bool RunSession::OpenCsv() {
    if (options_.csvPath.isEmpty()) return true;
    bool opened = false;
    if (options_.csvPath == QLatin1String("-")) {
        opened = csv_.open(stdout, QIODevice::WriteOnly);
    } else {
        csv_.setFileName(options_.csvPath);
        opened = csv_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!opened) {
        error_ = QStringLiteral("cannot write the CSV file %1: %2")
                     .arg(options_.csvPath, csv_.errorString());
        return false;
    }
    csv_.write((CsvHeader() + u'\n').toUtf8());
    csv_.flush();
    return true;
}

bool RunSession::OpenPort() {
    const QString device =
        options_.comPort > 0 ? serlynx::DevicePathForPort(options_.comPort) : options_.device;
    const QByteArray path = device.toLocal8Bit();
    // The library also warns through Qt; the reason comes back whole from GetCommError and is
    // told once, in the line below.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int opened = OpenCommDevice(path.constData(), options_.baud, options_.parity,
                                      options_.dataBits, options_.stopBits);
    qInstallMessageHandler(previous);
    if (opened <= 0) {
        char why[512] = {};
        GetCommError(why, int(sizeof why));
        QString reason = QString::fromLocal8Bit(why);
        if (reason.startsWith(device + QStringLiteral(": "))) reason.remove(0, device.size() + 2);
        error_ = QStringLiteral("cannot open the port %1: %2")
                     .arg(device, reason.isEmpty() ? QStringLiteral("the serial library refused it")
                                                   : reason);
        return false;
    }
    // As the window's channel does after a successful open.
    Serial().ctrlpinrts(1);
    Serial().ctrlpindtr(1);
    return true;
}

void RunSession::Send(std::uint8_t mode) {
    frames::Frame frame{};
    frames::BuildControlCommand(frame, mode);
    Serial().WriteBuffToPort(frame.data(), frames::FrameLength);
}

void RunSession::Poll() {
    tally_.RequestSent();
    const frames::Frame request = frames::BuildStatusRequest();
    Serial().WriteBuffToPort(request.data(), frames::FrameLength);
}

bool RunSession::event(QEvent* e) {
    if (receiveMessage_ != 0 && e->type() == static_cast<QEvent::Type>(receiveMessage_)) {
        // The window's rule: only a delivery of exactly one frame is a reply.
        if (auto* message = dynamic_cast<TWinMessage*>(e);
            message != nullptr && message->WParam() == frames::FrameLength && started_ && !ended_)
            ProcessReply(message->LParam(), message->ArrivedMs());
        return true;
    }
    return QObject::event(e);
}

void RunSession::ProcessReply(const std::uint8_t* data, std::int64_t arrivedMs) {
    lineWatch_.start(options_.lineTimeout);
    const frames::ReplyFields fields = frames::DecodeReply(data);
    const monitor::ReadingTexts texts =
        monitor::TextsOf(fields, QLocale::system().decimalPoint().front());
    voltageText_ = texts.voltage;
    currentText_ = texts.current;
    powerText_ = texts.power;

    // Dated when the reply arrived, as the window dates it; the CSV row carries the same time.
    const QDateTime arrived = monitor::ArrivalTime(arrivedMs);
    if (store_ && !monitor::LogReading(*store_, texts, arrived) && !warnedNotLogged_) {
        warnedNotLogged_ = true;
        Err(QStringLiteral("drenavo-cli: a reading could not be written to the log %1; the run "
                           "goes on\n")
                .arg(TDataModdulADO::DatabasePath()));
    }
    tally_.AddReading(arrivedMs, fields.currentMilliamps, fields.voltageMillivolts,
                      fields.powerDeciwatts);
    if (csv_.isOpen()) {
        csv_.write((CsvRow(arrived, Elapsed(arrivedMs), fields.currentMilliamps,
                           fields.voltageMillivolts, fields.powerDeciwatts, tally_) +
                    u'\n')
                       .toUtf8());
        csv_.flush();
    }
    if (statusOnTerminal_) ShowStatus(false);
    CheckProtection(fields.voltageMillivolts);
}

void RunSession::CheckProtection(std::int32_t millivolts) {
    if (!monitor::CountsAsLow(millivolts, monitor::MinimumMillivolts(options_.minVoltage))) return;
    if (protectCount_ < INT32_MAX) ++protectCount_;
    const std::int64_t elapsed = monitor::ProtectElapsedMs(protectCount_, intervalMs_);
    if (monitor::ProtectionTrips(elapsed, options_.protectMs))
        End(EndReason::Protection, QStringLiteral("%1 readings at or below %2 V")
                                       .arg(protectCount_)
                                       .arg(options_.minVoltage));
}

std::chrono::milliseconds RunSession::Elapsed(std::int64_t atMs) const {
    return std::chrono::milliseconds(std::max<std::int64_t>(0, atMs - startMs_));
}

void RunSession::ShowStatus(bool final) {
    const std::int64_t now = platform::MonotonicMs();
    if (statusOnTerminal_ && !final && lastStatusMs_ >= 0 && now - lastStatusMs_ < 250) return;
    lastStatusMs_ = now;
    const QString line = StatusLine(Elapsed(now), voltageText_, currentText_, powerText_, tally_);
    if (statusOnTerminal_)
        Err(QStringLiteral("\r") + line + QStringLiteral("\x1b[K") +
            (final ? QStringLiteral("\n") : QString()));
    else
        Err(line + u'\n');
}

void RunSession::End(EndReason reason, const QString& detail) {
    if (ended_ || !started_) return;
    ended_ = true;
    pollTimer_.stop();
    lineWatch_.stop();
    durationTimer_.stop();
    statusTimer_.stop();
    if (signals_) signals_->StopReporting();
    // As the window's close: input off, then the panel gets the load back. The serial library
    // puts both on the line before the program exits.
    Send(frames::ModePcInputOff);
    Send(frames::ModePanelControl);
    const std::int64_t endMs = platform::MonotonicMs();
    tally_.Finish(endMs);
    guard_->Release();
    if (statusOnTerminal_) ShowStatus(true);
    if (csv_.isOpen()) csv_.close();

    const RunSummary summary{reason, detail, Elapsed(endMs)};
    const QString text =
        options_.json ? SummaryJson(summary, tally_) : SummaryText(summary, tally_);
    // Standard output carries the summary unless it carries the CSV rows.
    std::FILE* out = options_.csvPath == QLatin1String("-") ? stderr : stdout;
    std::fputs(qPrintable(text), out);
    std::fflush(out);
    emit Ended(ExitStatusFor(reason));
}

} // namespace cli
