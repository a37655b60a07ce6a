#include "TStartup.h"

#include "DataModdulADO.h"
#include "Fonts.h"
#include "TAbout.h"
#include "TApplication.h"
#include "TComSet.h"
#include "TDrenavoForm.h"
#include "TSerchRep.h"
#include "TSerchfrm.h"
#include "TfrmCom232.h"

#include <memory>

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

int RunDrenavo(int argc, char** argv) {
    TApplication app(argc, argv);
    RegisterFontSubstitutions();
    TStartup startup;
    startup.CreateForms();
    const int code = startup.Run();
    startup.DestroyForms();
    return code;
}
