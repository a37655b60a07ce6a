// drenavo-mkdb [--if-missing] PATH
// Creates the encrypted reading log the program ships with: the Drenavo table of readings and
// the PowerCfg table of settings, keyed with the database password setting, readable by its
// owner only. An existing file is never touched: it holds the user's log.
#include "platform/PathText.h"
#include "store/LogFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

constexpr const char* kUsage =
    "Usage: drenavo-mkdb [--if-missing] PATH\n"
    "Creates an empty, encrypted Drenavo reading log at PATH, keyed with the database password\n"
    "(DRENAVO_DB_PASSWORD, else password in [database] of the settings file, else the default).\n"
    "An existing file is never touched.\n"
    "\n"
    "  --if-missing   succeed without doing anything when PATH exists already\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "See drenavo-mkdb(1).\n";

// A command line that cannot be followed: one line that says what is wrong, and status 2.
int Usage(const QString& what) {
    std::fprintf(stderr, "drenavo-mkdb: %s (drenavo-mkdb --help)\n", qPrintable(what));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool ifMissing = false;
    QStringList paths;
    bool options = true;
    for (const QString& arg : app.arguments().mid(1)) {
        if (!options) {
            paths << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            std::printf("drenavo-mkdb %s\n", DRENAVO_VERSION);
            return 0;
        }
        if (arg == QLatin1String("--if-missing"))
            ifMissing = true;
        else if (arg.startsWith(u'-') && arg != QLatin1String("-"))
            return Usage(QStringLiteral("unknown option %1").arg(arg));
        else
            paths << arg;
    }
    if (paths.isEmpty()) return Usage(QStringLiteral("name the file to make"));
    if (paths.size() > 1) return Usage(QStringLiteral("one file at a time"));
    const QString path = QFileInfo(paths.first()).absoluteFilePath();
    const QString quoted = platform::QuotedPath(path);
    const store::NewLog made = store::CreateLogFile(path, store::LogPassword());
    switch (made.outcome) {
    case store::NewLog::Created:
        return 0;
    case store::NewLog::AlreadyThere:
        // An empty file is what an interrupted copy or a failed tool leaves: no log, and taking
        // it for one would leave the program without a log it believes it has.
        if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) {
            std::fprintf(stderr,
                         "drenavo-mkdb: %s is an empty file, not a log: remove it and run "
                         "drenavo-mkdb again\n",
                         qPrintable(quoted));
            return 1;
        }
        if (ifMissing) return 0;
        std::fprintf(stderr, "drenavo-mkdb: %s already exists and is left as it is\n",
                     qPrintable(quoted));
        return 1;
    case store::NewLog::Failed:
        break;
    }
    std::fprintf(stderr, "drenavo-mkdb: %s\n", qPrintable(made.error));
    return 1;
}
