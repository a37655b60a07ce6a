// The program's own forms, made as at start-up, polling the load on Com1 (DRENAVO_COM1) for
// MINUTES minutes every INTERVAL ms: "PC Control", then "Load ON", and "Load OFF" at the end.
// Logs into the log named with --db. Run by soak.sh, which watches its memory from outside.
// Usage: window_soak --db PATH MINUTES INTERVAL
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "shell/TStartup.h"
#include "store/DataModdulADO.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5 || args[1] != QLatin1String("--db")) {
        std::fprintf(stderr, "usage: window_soak --db PATH MINUTES INTERVAL\n");
        return 2;
    }
    TDataModdulADO::SetDatabaseFile(args[2]);
    const int minutes = args[3].toInt();
    const int interval = args[4].toInt();

    TStartup startup;
    startup.CreateForms();
    DrenavoForm->show();
    if (!frmCom232->OpenPort(1, 115200, 8, 1, 0)) {
        std::fprintf(stderr, "window_soak: cannot open Com1 (DRENAVO_COM1)\n");
        return 3;
    }
    DrenavoForm->TimerSend->setInterval(interval);
    DrenavoForm->BtnPc->setEnabled(true);
    DrenavoForm->BtnPcClick();
    DrenavoForm->BtnOnClick();
    QTimer::singleShot(std::chrono::minutes(minutes), [] {
        DrenavoForm->BtnOffClick();
        std::printf("window_soak: %d rows in the log at the end\n", DataModdulADO->ReadingCount());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    const int status = QApplication::exec();
    startup.DestroyForms();
    return status;
}
