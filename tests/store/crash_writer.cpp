// Logs readings into <folder>/Table/Drenavo.mdb without end and prints the ID of every reading
// whose insert returned true, flushed at once, so that a test can kill it at any moment and
// know which rows it was promised. With --checkpoint-every N it checkpoints the log after every
// N readings and prints "checkpoint <ID>" with the last ID the log file then holds by itself.
#include "ModalAnswerer.h"
#include "store/DataModdulADO.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool checkpoints = argc == 4 && std::strcmp(argv[2], "--checkpoint-every") == 0;
    if (argc != 2 && !checkpoints) {
        std::fprintf(stderr, "usage: store_crash_writer FOLDER [--checkpoint-every N]\n");
        return 2;
    }
    const int every = checkpoints ? std::atoi(argv[3]) : 0;
    TDataModdulADO::SetDatabaseFolder(QString::fromLocal8Bit(argv[1]));
    ModalAnswerer boxes;
    TDataModdulADO module;
    DataModdulADO = &module;
    if (!boxes.seen.isEmpty()) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(boxes.Texts().join(" / ")));
        return 3;
    }
    // Bounded, so that a writer whose test has gone does not fill the disk.
    for (int n = 0; n < 100000; ++n) {
        TDrenavo reading;
        reading.ID = module.ReadingCount();
        reading.VolVal = QStringLiteral(" %1.00").arg(reading.ID % 100);
        reading.CurVal = QStringLiteral("  1.25");
        reading.PowVal = QStringLiteral(" 12.50");
        if (!module.InsertReading(reading)) {
            std::fprintf(stderr, "insert failed\n");
            return 4;
        }
        std::printf("%d\n", reading.ID);
        if (every > 0 && (n + 1) % every == 0) {
            if (!module.Checkpoint()) {
                std::fprintf(stderr, "checkpoint failed\n");
                return 5;
            }
            std::printf("checkpoint %d\n", reading.ID);
        }
        std::fflush(stdout);
    }
    return 0;
}
