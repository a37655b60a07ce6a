// mkdb [--if-missing] PATH
// Creates the encrypted reading log the program ships with: the Drenavo table of readings and
// the PowerCfg table of settings, keyed with the database password setting, readable by its
// owner only. An existing file is never touched: it holds the user's log.
#include "LogFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool ifMissing = args.removeAll(QStringLiteral("--if-missing")) > 0;
    if (args.size() != 1 || args.first().startsWith(QStringLiteral("--"))) {
        std::fprintf(stderr, "usage: mkdb [--if-missing] PATH\n");
        return 2;
    }
    const QString path = QFileInfo(args.first()).absoluteFilePath();
    const store::NewLog made = store::CreateLogFile(path, store::LogPassword());
    switch (made.outcome) {
    case store::NewLog::Created:
        return 0;
    case store::NewLog::AlreadyThere:
        if (ifMissing) return 0;
        std::fprintf(stderr, "mkdb: %s already exists and is left as it is\n", qPrintable(path));
        return 1;
    case store::NewLog::Failed:
        break;
    }
    std::fprintf(stderr, "mkdb: %s\n", qPrintable(made.error));
    return 1;
}
