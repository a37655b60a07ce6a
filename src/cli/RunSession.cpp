#include "cli/RunSession.h"

#include "cli/LogInfo.h"
#include "comport/SerialApi.h"
#include "followers/Followers.h"
#include "platform/Clock.h"
#include "platform/PathText.h"
#include "platform/Problem.h"
#include "run/Deliveries.h"
#include "run/Labels.h"
#include "run/LogWriter.h"
#include "run/Rules.h"
#include "run/RunThread.h"
#include "run/Session.h"
#include "serlynx/GuardStall.h"
#include "serlynx/OpenAdvice.h"
#include "serlynx/PortMap.h"
#include "serlynx/ReplyCheck.h"
#include "serlynx/SerlynxObject.h"
#include "shell/SignalWatch.h"
#include "store/ADOConnection.h"
#include "store/DataModdulADO.h"

#include <QFileInfo>
#include <QLocale>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

constexpr int kDrainMs = 5000;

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
    connect(&statusTimer_, &QTimer::timeout, this, [this] { ShowStatus(false); });
}

RunSession::~RunSession() {
    // Deliveries must not reach a session that is gone; they go back to this thread first.
    if (deliveries_ != nullptr) SetReceiverObject(nullptr);
    // The upload gets a few seconds to take the end of the run; what is left goes with the
    // station's next run. What the station was told is in its outbox before it goes.
    if (followers_ && !followers_->Drain(kDrainMs))
        Err(QStringLiteral("drenavo-cli: the central store has not taken everything yet; the rest "
                           "waits in the log and goes with this station's next run\n"));
    followers_.reset();
    if (runThread_) {
        runThread_->Call([this] {
            signals_.reset();
            delete deliveries_;
            delete run_;
        });
    }
    // What the run handed over is written before the log closes.
    log_.reset();
    runThread_.reset();
}

void RunSession::CallRun(const std::function<void()>& work) {
    run::CallOn(run_, work);
}

bool RunSession::Start() {
    // Settings first, the port next: a run that cannot reach its load must not touch (or count)
    // the log.
    if (!ReadLabSetup() || !OpenPort() || !OpenLog() || !OpenCsv()) return false;

    const std::optional<serlynx::LineSettings> line = serlynx::CheckLineSettings(
        options_.baud, options_.parity, options_.dataBits, options_.stopBits);
    const int intervalMs = run::EffectivePollInterval(options_.intervalMs, *line);
    if (intervalMs != options_.intervalMs)
        Err(QStringLiteral("drenavo-cli: polling every %1 ms, the shortest this line carries\n")
                .arg(intervalMs));

    // The log's writer first: the log moves to its thread from this one.
    log_ = std::make_unique<run::LogWriter>(store_.get());
    log_->Start();
    runThread_ = std::make_unique<run::RunThread>();
    runThread_->Call([this, intervalMs] {
        run_ = new run::Session(*this, nullptr, run::Clock::System(), QStringLiteral("drenavo-cli"),
                                QStringLiteral("Unattended run polling the electronic load"));
        run_->SetLog(log_.get());
        run_->PollTimer()->setInterval(intervalMs);
        run::Limits& limits = run_->limits();
        limits.minimumVolts = options_.minVoltage;
        limits.protectMs = options_.protectMs;
        limits.duration = options_.duration;
        limits.lineLost = options_.lineTimeout;
        deliveries_ = new run::Deliveries(*run_);
    });
    connect(run_, &run::Session::ReadingTaken, this, &RunSession::WriteReading);
    connect(run_, &run::Session::LoggingChanged, this, [this](bool logging, const QString& why) {
        logging_ = logging;
        const QString clear = statusOnTerminal_ ? QStringLiteral("\r\x1b[K") : QString();
        if (logging) {
            if (warnedNotLogged_)
                Err(clear + QStringLiteral("drenavo-cli: the log has caught up: every "
                                           "reading is written again\n"));
            warnedNotLogged_ = false;
            return;
        }
        warnedNotLogged_ = true;
        Err(clear +
            QStringLiteral("drenavo-cli: not logged to %1: %2; the run goes on\n")
                .arg(platform::QuotedPath(TDataModdulADO::DatabasePath()),
                     why.isEmpty() ? QStringLiteral("a reading could not be written") : why));
    });
    // The note as the run's thread last told it, for the status line.
    connect(run_, &run::Session::LoggingNoteChanged, this,
            [this](bool logging, const QString& note) {
                logging_ = logging;
                loggingNote_ = note;
            });
    connect(run_, &run::Session::Ended, this, &RunSession::Finish);
    run::Labels labels = lab_.labels;
    for (const QString& assignment : options_.labels)
        run::TakeLabel(assignment, &labels);
    CallRun([&] { run_->SetLabels(labels); });
    if (!AttachFollowers()) return false;

    connect(run_, &run::Session::PortState, this, [this](bool lost, const QString& device) {
        Err(lost ? QStringLiteral("drenavo-cli: the port %1 is gone; it is opened again when it "
                                  "is back (the run ends after %2 ms without a reply)\n")
                       .arg(device)
                       .arg(options_.lineTimeout.count())
                 : QStringLiteral("drenavo-cli: the port %1 is back\n").arg(device));
    });
    // Replies and signals reach the run on its thread.
    SetReceiverObject(deliveries_);
    CallRun([this] {
        signals_ = std::make_unique<SignalWatch>([this](int signal) {
            // The first signal ends the run; one more before the end's report has reached the
            // front end (and signals are ignored from there on) would send the end again.
            if (!signalName_.isEmpty()) return;
            // Read by Finish, which the end's report reaches after this.
            signalName_ = SignalName(signal);
            run_->End(run::EndReason::Signal);
        });
    });
    statusOnTerminal_ = ::isatty(STDERR_FILENO) == 1;
    CallRun([this] { run_->Start(); });
    if (!statusOnTerminal_) statusTimer_.start(options_.statusEvery);
    return true;
}

bool RunSession::ReadLabSetup() {
    lab_ = followers::ReadLabSetup();
    for (const QString& warning : lab_.warnings)
        Err(QStringLiteral("drenavo-cli: warning: %1\n").arg(warning));
    const platform::Status applied =
        followers::ApplyRunOptions(lab_, options_.labArgs, options_.brokerOptions);
    if (!applied)
        error_ = platform::Line(applied.problem());
    else if (lab_.labelProblem)
        error_ = platform::Line(*lab_.labelProblem);
    return error_.isEmpty();
}

bool RunSession::AttachFollowers() {
    followers_ = std::make_unique<followers::Followers>(*run_, lab_);
    // Each reading's outbox row goes into the log with the reading's own row.
    followers_->WriteOutboxThrough(log_.get());
    if (const auto& problem = followers_->BrokerProblem()) {
        error_ = QStringLiteral("the lab's broker: ") + platform::Line(*problem);
        return false;
    }
    connect(followers_.get(), &followers::Followers::CentralChanged, this,
            [](bool, const QString& note) { Err(QStringLiteral("drenavo-cli: %1\n").arg(note)); });
    // A broker away is said once, and again only after it was back; the run goes on.
    connect(followers_.get(), &followers::Followers::BrokerChanged, this,
            [this](bool up, const QString& note) {
                if (up && !brokerWasDown_) return;
                brokerWasDown_ = !up;
                const QString line =
                    up ? QStringLiteral("drenavo-cli: the lab's broker %1 is reachable again")
                             .arg(lab_.broker.address())
                       : QStringLiteral("drenavo-cli: %1; the run goes on").arg(note);
                Err((statusOnTerminal_ ? QStringLiteral("\r\x1b[K") : QString()) + line + u'\n');
            });
    return true;
}

bool RunSession::OpenLog() {
    if (options_.noLog) return true;
    store_ = OpenStore(&error_);
    if (!store_) return false;
    const QString path = TDataModdulADO::DatabasePath();
    if (!QFileInfo(path).isWritable()) {
        error_ = QStringLiteral("cannot write to the log %1: the file is read-only").arg(path);
        return false;
    }
    if (!store_->LeftoverProblem().isEmpty())
        Err(QStringLiteral("drenavo-cli: warning: %1\n").arg(store_->LeftoverProblem()));
    if (store_->LogDamaged()) {
        error_ = QStringLiteral("the log %1 is damaged (%2): move it aside and make a new one "
                                "with drenavo-mkdb %1")
                     .arg(path, store_->LogDamage());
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
    // What to do about a problem, after its reason.
    const auto todo = [](const platform::Problem& problem) {
        return problem.todo.isEmpty() ? QString() : QStringLiteral("; ") + problem.todo;
    };
    QString device = options_.device;
    if (options_.comPort > 0) {
        const platform::Result<QString> mapped = serlynx::DeviceForPort(options_.comPort);
        if (!mapped) {
            error_ = mapped.problem().why + todo(mapped.problem());
            return false;
        }
        device = *mapped;
    }
    if (device.isEmpty()) {
        error_ = QStringLiteral("no device named");
        return false;
    }
    const QByteArray path = device.toLocal8Bit();
    const serlynx::ReplyCheckSetting check = serlynx::ReadReplyCheckSetting();
    if (check.problem) Err(QStringLiteral("drenavo-cli: %1\n").arg(check.problem->Text()));
    SetReplyCheck(options_.replyCheck.value_or(check.on) ? 1 : 0);
    if (options_.guardStall) {
        SetGuardStall(int(options_.guardStall->count()));
    } else {
        const serlynx::GuardStallSetting stall = serlynx::ReadGuardStallSetting();
        if (stall.problem) Err(QStringLiteral("drenavo-cli: %1\n").arg(stall.problem->Text()));
        SetGuardStall(stall.seconds * 1000);
    }
    const int opened = OpenCommDevice(path.constData(), options_.baud, options_.parity,
                                      options_.dataBits, options_.stopBits);
    if (opened <= 0) {
        char why[512] = {};
        GetCommError(why, int(sizeof why));
        const platform::Problem problem =
            serlynx::OpenProblem(opened, device, QString::fromLocal8Bit(why));
        error_ = QStringLiteral("cannot %1: %2%3").arg(problem.what, problem.why, todo(problem));
        return false;
    }
    // As the window's channel does after a successful open.
    Serial().ctrlpinrts(1);
    Serial().ctrlpindtr(1);
    return true;
}

void RunSession::WriteReading(const run::Reading& reading) {
    tally_ = reading.tally;
    voltageText_ = reading.texts.voltage;
    currentText_ = reading.texts.current;
    powerText_ = reading.texts.power;
    if (csv_.isOpen()) {
        csv_.write((CsvRow(reading.at, Elapsed(reading.arrivedMs), reading.fields.currentMilliamps,
                           reading.fields.voltageMillivolts, reading.fields.powerDeciwatts,
                           reading.tally) +
                    u'\n')
                       .toUtf8());
        csv_.flush();
    }
    if (statusOnTerminal_) ShowStatus(false);
}

std::chrono::milliseconds RunSession::Elapsed(std::int64_t atMs) const {
    return std::chrono::milliseconds(std::max<std::int64_t>(0, atMs - run_->StartedMs()));
}

void RunSession::ShowStatus(bool final) {
    const std::int64_t now = platform::MonotonicMs();
    if (statusOnTerminal_ && !final && lastStatusMs_ >= 0 && now - lastStatusMs_ < 250) return;
    lastStatusMs_ = now;
    QString line = StatusLine(Elapsed(now), voltageText_, currentText_, powerText_, tally_);
    if (!logging_) line += QStringLiteral("  not logged: ") + loggingNote_;
    if (statusOnTerminal_)
        Err(QStringLiteral("\r") + line + QStringLiteral("\x1b[K") +
            (final ? QStringLiteral("\n") : QString()));
    else
        Err(line + u'\n');
}

QString RunSession::EndDetail(const run::EndInfo& info) const {
    switch (info.reason) {
    case run::EndReason::Signal:
        return signalName_;
    case run::EndReason::LineLost:
        return QStringLiteral("no reply for %1 ms").arg(options_.lineTimeout.count());
    default:
        return run::EndDetail(info);
    }
}

void RunSession::Finish(const run::EndInfo& info) {
    if (ended_) return;
    ended_ = true;
    tally_ = info.tally;
    statusTimer_.stop();
    // Nothing more reaches the run; a run stopped as by "Load OFF" (a remote stop) leaves the
    // load to its panel too, as every end of a command-line run does.
    CallRun([this, handedBack = info.handedBack] {
        deliveries_->Close();
        if (!handedBack) run_->HandBack();
    });
    // From here on signals are ignored, so that one more Ctrl-C cannot cut the shutdown short:
    // the log still closes and the serial library drains the closing frames onto the line as
    // the program exits.
    CallRun([this] {
        if (signals_) signals_->StopReporting();
    });
    SignalWatch::IgnoreFromNowOn();
    if (csv_.isOpen()) csv_.close();
    // Readings that still wait get a bounded time to go in, on the writer's thread after the
    // run's last reading; what is left is said and counted.
    const run::LogWriter::Unwritten unwritten = log_ ? log_->Finish() : run::LogWriter::Unwritten{};
    if (statusOnTerminal_) ShowStatus(true);
    if (unwritten.count > 0)
        Err(QStringLiteral("drenavo-cli: %1\n")
                .arg(TDataModdulADO::UnwrittenText(unwritten.count, unwritten.why)));

    RunSummary summary{info.reason, EndDetail(info), Elapsed(platform::MonotonicMs()),
                       info.dropped};
    summary.unwritten = std::int64_t(unwritten.count);
    const QString text =
        options_.json ? SummaryJson(summary, tally_) : SummaryText(summary, tally_);
    // Standard output carries the summary unless it carries the CSV rows.
    std::FILE* out = options_.csvPath == QLatin1String("-") ? stderr : stdout;
    std::fputs(qPrintable(text), out);
    std::fflush(out);
    emit Ended(ExitStatusFor(summary));
}

} // namespace cli
