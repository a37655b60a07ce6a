#include "TStartup.h"

#include "CommandLine.h"
#include "DataModdulADO.h"
#include "Fonts.h"
#include "PlatformStart.h"
#include "TAbout.h"
#include "TApplication.h"
#include "TComSet.h"
#include "TDrenavoForm.h"
#include "TSerchRep.h"
#include "TSerchfrm.h"
#include "TfrmCom232.h"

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
    return QApplication::exec();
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

    std::optional<PlatformStart> watch(std::in_place);
    TApplication app(qtArgc, qtArgv.data());
    watch.reset();
    RegisterFontSubstitutions();
    TStartup startup;
    startup.CreateForms();
    const int code = startup.Run();
    startup.DestroyForms();
    return code;
}
