#include "TStartup.h"

#include "CommandLine.h"
#include "DataModdulADO.h"
#include "ErrorReport.h"
#include "Fonts.h"
#include "PlatformStart.h"
#include "SignalWatch.h"
#include "TAbout.h"
#include "TApplication.h"
#include "TComSet.h"
#include "TDrenavoForm.h"
#include "TSerchRep.h"
#include "TSerchfrm.h"
#include "TfrmCom232.h"
#include "UnplannedExit.h"

#include <QThread>
#include <cstdio>
#include <memory>
#include <optional>

namespace {
template <typename T>
T* Keep(std::vector<QObject*>& objects, T* object, const std::function<void(QObject*)>& created) {
    objects.push_back(object);
    if (created) created(object);
    return object;
}

void ShowRecordsWindow() {
    // Freed however the modal showing ends; a failed creation leaves nothing to free.
    std::unique_ptr<TSerchfrm> window(new TSerchfrm(nullptr));
    window->exec();
}
} // namespace

void TStartup::CreateForms(const std::function<void(QObject*)>& created) {
    DataModdulADO = Keep(objects_, new TDataModdulADO(nullptr), created);
    DrenavoForm = Keep(objects_, new TDrenavoForm(nullptr), created);
    frmCom232 = Keep(objects_, new TfrmCom232(nullptr), created);
    SerchRep = Keep(objects_, new TSerchRep(nullptr), created);
    About = Keep(objects_, new TAbout(nullptr), created);
    ComSet = Keep(objects_, new TComSet(nullptr), created);

    DrenavoForm->ShowRecordsWindow = ShowRecordsWindow;
    DrenavoForm->ShowAboutBox = [] { About->exec(); };
}

int TStartup::Run() {
    DrenavoForm->show();
    QApplication::exec();
    ending_ = true;
    return endCode_;
}

void TStartup::EndBySignal(int signal) {
    if (ending_ || DrenavoForm == nullptr) return;
    ending_ = true;
    endCode_ = ExitForSignal(signal);
    // The close runs FormClose even while a modal dialog or box is open over the window.
    DrenavoForm->CloseFor(run::EndReason::Signal);
    QCoreApplication::exit(endCode_);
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
        Print(stderr, QStringLiteral("Drenavo: %1\nTry 'Drenavo --help'.\n").arg(line.message));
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
    if (!line.databaseFile.isEmpty()) TDataModdulADO::SetDatabaseFile(line.databaseFile);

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
    TStartup startup;
    startup.CreateForms();
    ArmUnplannedExit([&startup, &app] { startup.EndAtExit(app); });
    SignalWatch watch([&startup](int signal) { startup.EndBySignal(signal); });
    const int code = startup.Run();
    // From here on signals are absorbed, so that one more Ctrl-C cannot cut the shutdown short
    // while the serial library drains the close frames onto the line.
    watch.StopReporting();
    DisarmUnplannedExit();
    startup.DestroyForms();
    app.reset();
    return code;
}
