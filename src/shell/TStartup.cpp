#include "shell/TStartup.h"

#include "browser/TSerchRep.h"
#include "browser/TSerchfrm.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "followers/Followers.h"
#include "monitor/TDrenavoForm.h"
#include "platform/ErrorReport.h"
#include "platform/Problem.h"
#include "platform/Settings.h"
#include "run/LogWriter.h"
#include "run/RunThread.h"
#include "run/Session.h"
#include "serlynx/GuardStall.h"
#include "serlynx/ReplyCheck.h"
#include "serlynx/serlynx.h"
#include "shell/CommandLine.h"
#include "shell/LabelsDialog.h"
#include "shell/LogOpening.h"
#include "shell/PlatformStart.h"
#include "shell/SignalWatch.h"
#include "shell/TAbout.h"
#include "shell/TApplication.h"
#include "shell/UnplannedExit.h"
#include "store/DataModdulADO.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/Fonts.h"
#include "widgets/TStatusBar.h"

#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {
template <typename T>
T* Keep(std::vector<QObject*>& objects, T* object, const std::function<void(QObject*)>& created) {
    objects.push_back(object);
    if (created) created(object);
    return object;
}

void RunRecordsWindow() {
    // Freed however the modal showing ends; a failed creation leaves nothing to free.
    std::unique_ptr<TSerchfrm> window(new TSerchfrm(DrenavoForm));
    window->exec();
}

// Shown in the last status-bar panel while the lab's broker cannot be reached; the panel's tool
// tip tells why.
const QString NoBrokerNote = QStringLiteral("No broker!");

void ShowBrokerNote(const QString& why) {
    DrenavoForm->SetStationNote(QStringLiteral("broker"), why.isEmpty() ? QString() : NoBrokerNote,
                                why);
}
} // namespace

TStartup::TStartup() = default;
TStartup::~TStartup() = default;

void TStartup::BeginOpeningLog() {
    if (!opening_) opening_ = std::make_unique<LogOpening>();
}

void TStartup::CreateForms(const std::function<void(QObject*)>& created) {
    widgets::InstallAccessibleWidgets();
    // Opening the log derives its key from the password, slow by design (tens of milliseconds):
    // it runs on a thread of its own while the windows are built here. They are kept in the
    // designed order once it is open, and the log's problems are told, as the designed boxes,
    // before any window shows.
    if (!opening_) BeginOpeningLog();
    runThread_ = std::make_unique<run::RunThread>();
    auto form = std::make_unique<TDrenavoForm>(nullptr, runThread_.get());
    auto com = std::make_unique<TfrmCom232>(nullptr);
    auto report = std::make_unique<TSerchRep>(nullptr);
    // The dialogs belong to the main window, so that a window manager keeps them above it.
    auto about = std::make_unique<TAbout>(form.get());
    auto settings = std::make_unique<TComSet>(form.get());

    // Whether the serial library checks each reply by its own bytes: on unless the settings turn
    // it off for a load that does not fill them.
    const serlynx::ReplyCheckSetting check = serlynx::ReadReplyCheckSetting();
    if (check.problem) std::fprintf(stderr, "Drenavo: %s\n", qPrintable(check.problem->Text()));
    SetReplyCheck(check.on ? 1 : 0);
    // The guard's stall window, off unless the settings set one.
    const serlynx::GuardStallSetting stall = serlynx::ReadGuardStallSetting();
    if (stall.problem) std::fprintf(stderr, "Drenavo: %s\n", qPrintable(stall.problem->Text()));
    SetGuardStall(stall.seconds * 1000);

    DataModdulADO = Keep(objects_, std::exchange(opening_, nullptr)->Take(), created);
    store::TellOpenProblems(DataModdulADO->OpenProblems());
    // The log is written on a thread of its own, beside the poll.
    logWriter_ = std::make_unique<run::LogWriter>(DataModdulADO);
    logWriter_->Start();
    run::CallOn(&form->Run(), [session = &form->Run(), writer = logWriter_.get()] {
        session->SetStore(DataModdulADO);
        session->SetLog(writer);
    });
    DrenavoForm = Keep(objects_, form.release(), created);
    frmCom232 = Keep(objects_, com.release(), created);
    SerchRep = Keep(objects_, report.release(), created);
    About = Keep(objects_, about.release(), created);
    ComSet = Keep(objects_, settings.release(), created);

    // What the runs test: the [lab] defaults, changed in the window's own dialog.
    AddRunLabelsEntry(
        DrenavoForm,
        [] {
            run::Labels labels;
            run::CallOn(&DrenavoForm->Run(), [&labels] { labels = DrenavoForm->Run().labels(); });
            return labels;
        },
        [](const run::Labels& labels) {
            run::CallOn(&DrenavoForm->Run(), [&labels] { DrenavoForm->Run().SetLabels(labels); });
        });
    AttachFollowers();

    DrenavoForm->ShowRecordsWindow = RunRecordsWindow;
    DrenavoForm->ShowAboutBox = [] { About->exec(); };
}

void TStartup::AttachFollowers() {
    const followers::LabSetup setup = followers::ReadLabSetup();
    for (const QString& warning : setup.warnings)
        std::fprintf(stderr, "Drenavo: warning: %s\n", qPrintable(warning));
    if (!setup.central) {
        const QString why = platform::Line(setup.central.problem());
        std::fprintf(stderr, "Drenavo: %s; the lab's central store is off\n", qPrintable(why));
        DrenavoForm->SetStationNote(QStringLiteral("central store"),
                                    QStringLiteral("No lab store!"), why);
    }
    if (setup.labelProblem)
        std::fprintf(stderr, "Drenavo: %s\n", qPrintable(platform::Line(*setup.labelProblem)));
    run::CallOn(&DrenavoForm->Run(), [&setup] { DrenavoForm->Run().SetLabels(setup.labels); });
    followers_ = std::make_unique<followers::Followers>(DrenavoForm->Run(), setup);
    // Each reading's outbox row goes into the log with the reading's own row.
    followers_->WriteOutboxThrough(logWriter_.get());
    if (const auto& problem =
            setup.brokerProblem ? setup.brokerProblem : followers_->BrokerProblem())
        ShowBrokerNote(platform::Line(*problem));
    // Shown in the last status-bar panel while the store cannot be reached; the panel's tool tip
    // tells why.
    QObject::connect(followers_.get(), &followers::Followers::CentralChanged, DrenavoForm,
                     [](bool reachable, const QString& why) {
                         DrenavoForm->SetStationNote(
                             QStringLiteral("central store"),
                             reachable ? QString() : QStringLiteral("No lab store!"), why);
                     });
    QObject::connect(followers_.get(), &followers::Followers::BrokerChanged, DrenavoForm,
                     [](bool, const QString& note) { ShowBrokerNote(note); });
    if (!followers_->BrokerAddress().isEmpty())
        DrenavoForm->StatusBar1->setToolTip(
            QStringLiteral("Station %1 on %2")
                .arg(followers_->StationName(), followers_->BrokerAddress()));
    else if (!followers_->StationName().isEmpty())
        DrenavoForm->StatusBar1->setToolTip(
            QStringLiteral("Station %1").arg(followers_->StationName()));
    // The end of the last run gets a few seconds to reach the store before the program ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, followers_.get(),
                     [followers = followers_.get()] { followers->Drain(3000); });
}

int TStartup::Run() {
    DrenavoForm->show();
    QApplication::exec();
    ending_ = true;
    return endCode_;
}

void TStartup::EndBySignal(int signal) {
    if (DrenavoForm == nullptr || ending_.exchange(true)) return;
    endCode_ = ExitForSignal(signal);
    // The run ends now, on its own thread: "input off" and panel control go out however long
    // the window's thread is busy.
    run::CallOn(&DrenavoForm->Run(), [] { DrenavoForm->Run().Close(run::EndReason::Signal); });
    // The close runs FormClose even while a modal dialog or box is open over the window.
    const auto close = [this] {
        if (DrenavoForm != nullptr) DrenavoForm->CloseFor(run::EndReason::Signal);
        QCoreApplication::exit(endCode_);
    };
    if (QThread::currentThread() == qApp->thread())
        close();
    else
        QMetaObject::invokeMethod(qApp, close, Qt::QueuedConnection);
}

void TStartup::WatchSignals() {
    runThread_->Call([this] {
        signals_ = std::make_unique<SignalWatch>([this](int signal) { EndBySignal(signal); });
    });
}

void TStartup::StopWatchingSignals() {
    if (signals_) runThread_->Call([this] { signals_->StopReporting(); });
}

void TStartup::EndAtExit(std::unique_ptr<QApplication>& application) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || DrenavoForm == nullptr) return;
    if (QThread::currentThread() != app->thread()) {
        // No widget may be touched from here: the run sends the two frames of the close alone.
        DrenavoForm->SendEndFrames();
        return;
    }
    ending_ = true;
    platform::RunGuarded([] { DrenavoForm->FormCloseFor(run::EndReason::DisplayLost); });
    DestroyForms();
    application.reset();
}

void TStartup::DestroyForms() {
    // Nothing more reaches the run, and what it handed to the log is written before the log is
    // freed.
    if (DrenavoForm != nullptr) {
        DrenavoForm->LetGoOfRun();
        run::CallOn(&DrenavoForm->Run(), [] { DrenavoForm->Run().SetLog(nullptr); });
    }
    logWriter_.reset();
    // The station says "offline" while the window it reports on still exists.
    followers_.reset();
    while (!objects_.empty()) {
        delete objects_.back();
        objects_.pop_back();
    }
    ComSet = nullptr;
    About = nullptr;
    SerchRep = nullptr;
    frmCom232 = nullptr;
    DrenavoForm = nullptr;
    DataModdulADO = nullptr;
    if (signals_) {
        // The program is ending: one more Ctrl-C must not cut the rest of the shutdown short.
        SignalWatch::IgnoreFromNowOn();
        runThread_->Call([this] { signals_.reset(); });
    }
    runThread_.reset();
}

namespace {
void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}
} // namespace

int RunDrenavo(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(args);
    switch (line.action) {
    case CommandLine::Action::Help:
        Print(stdout, UsageText());
        return 0;
    case CommandLine::Action::Version:
        Print(stdout, VersionText());
        return 0;
    case CommandLine::Action::Error:
        Print(stderr, QStringLiteral("Drenavo: %1 (Drenavo --help)\n").arg(line.message));
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    const QString noDisplay =
        NoDisplayReason(line.platform, [](const char* name) { return qEnvironmentVariable(name); });
    if (!noDisplay.isEmpty()) {
        Print(stderr, QStringLiteral("Drenavo: %1\n").arg(noDisplay));
        return 1;
    }
    // Its settings name the port and the log; their defaults are other devices and files.
    if (const QString problem = platform::SettingsFileProblem(); !problem.isEmpty()) {
        Print(stderr, QStringLiteral("Drenavo: %1\n").arg(problem));
        return 1;
    }
    if (!line.databaseFile.isEmpty()) TDataModdulADO::SetDatabaseFile(line.databaseFile);
    // A log that is there already starts opening now, while the application object connects to
    // the display; the program's name and folder, which place the log, are named for it first.
    // (A log still to be made waits for the display: a display that fails ends the program at
    // once, and no log is made for nothing.)
    TStartup startup;
    QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
    TDataModdulADO::SetDatabaseFolder(
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path());
    if (QFileInfo::exists(TDataModdulADO::DatabasePath())) startup.BeginOpeningLog();

    // Qt keeps pointers into argv for the life of the application object.
    std::vector<QByteArray> kept;
    for (const QString& a : line.qtArguments)
        kept.push_back(a.toLocal8Bit());
    std::vector<char*> qtArgv;
    for (QByteArray& a : kept)
        qtArgv.push_back(a.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(kept.size());

    // On the heap: an exit from inside the loop ends it from the exit handler.
    std::optional<PlatformStart> starting(std::in_place);
    std::unique_ptr<QApplication> app = std::make_unique<TApplication>(qtArgc, qtArgv.data());
    starting.reset();
    RegisterFontSubstitutions();
    startup.CreateForms();
    ArmUnplannedExit([&startup, &app] { startup.EndAtExit(app); });
    startup.WatchSignals();
    const int code = startup.Run();
    // From here on signals are absorbed, so that one more Ctrl-C cannot cut the shutdown short
    // while the serial library drains the close frames onto the line.
    startup.StopWatchingSignals();
    DisarmUnplannedExit();
    startup.DestroyForms();
    app.reset();
    return code;
}
