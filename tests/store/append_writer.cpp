// Logs COUNT readings into <folder>/Table/Drenavo.mdb through AppendReading, as a front end
// does, as fast as it can; readings that wait for the other writer's lock are written before it
// ends. The voltage text carries WRITER and the reading's number, so that a test can tell whose
// rows it finds. Prints "written N" and exits 0 when every reading reached the log.
#include "ModalAnswerer.h"
#include "store/DataModdulADO.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: store_append_writer FOLDER WRITER COUNT\n");
        return 2;
    }
    const QString writer = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    TDataModdulADO::SetDatabaseFolder(QString::fromLocal8Bit(argv[1]));
    ModalAnswerer boxes;
    TDataModdulADO module;
    if (!boxes.seen.isEmpty()) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(boxes.Texts().join(" / ")));
        return 3;
    }
    int failed = 0;
    for (int n = 0; n < count; ++n) {
        TDrenavo reading;
        reading.VolVal = QStringLiteral("%1:%2").arg(writer).arg(n);
        reading.CurVal = QStringLiteral("1.00");
        reading.PowVal = QStringLiteral(" 12.00");
        if (module.AppendReading(reading, QDateTime::currentDateTime()) ==
            TDataModdulADO::Logged::Failed) {
            std::fprintf(stderr, "reading %d not logged: %s\n", n, qPrintable(module.LogProblem()));
            ++failed;
        }
    }
    QElapsedTimer waited;
    waited.start();
    while (module.WaitingCount() > 0 && waited.elapsed() < 30000) {
        module.Checkpoint();
        QThread::msleep(5);
    }
    std::printf("written %d\n", count - failed - int(module.WaitingCount()));
    return failed == 0 && module.WaitingCount() == 0 ? 0 : 1;
}
