// drenavo-cli: the load and its log from the command line, with no display and no widgets.

#include "cli/CentralCommands.h"
#include "cli/LabCommand.h"
#include "cli/LogInfo.h"
#include "cli/LogOptions.h"
#include "cli/LogOutput.h"
#include "cli/OffCommand.h"
#include "cli/RunOptions.h"
#include "cli/RunSession.h"
#include "platform/Settings.h"
#include "store/DataModdulADO.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

namespace {

void Out(const QString& text) {
    std::fputs(qPrintable(text), stdout);
}

// Every failure ends in one line on stderr and status 1.
int Fail(const QString& where, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(where), qPrintable(what));
    return 1;
}

// A command line that cannot be followed (an unknown command or option, a bad value) ends in
// one line and status 2, as for other tools, so that scripts can tell it from a failed run.
int Usage(const QString& where, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(where), qPrintable(what));
    return 2;
}

// The report's fonts take a GUI application, whose start notes on stderr that the session has
// no runtime folder (cron, a bare SSH session). That says nothing about the command and would
// break its one line on stderr; every other message goes on as before.
QtMessageHandler g_otherMessages = nullptr;
void DropRuntimeFolderNote(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    g_otherMessages(type, context, message);
}

int Run(const QStringList& args) {
    const cli::ParsedRun parsed = cli::ParseRunOptions(args);
    if (!parsed.options) return Usage(QStringLiteral("drenavo-cli run"), parsed.error);
    if (parsed.options->help) {
        Out(cli::RunUsage());
        return 0;
    }
    // The log's place is the process's, named once here before anything opens it.
    if (!parsed.options->dbPath.isEmpty()) TDataModdulADO::SetDatabaseFile(parsed.options->dbPath);
    cli::RunSession session(*parsed.options);
    if (!session.Start()) return Fail(QStringLiteral("drenavo-cli run"), session.Error());
    QObject::connect(
        &session, &cli::RunSession::Ended, QCoreApplication::instance(),
        [](int status) { QCoreApplication::exit(status); }, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

int LogCommand(const QString& command, const QStringList& args) {
    const QString where = QStringLiteral("drenavo-cli ") + command;
    const cli::ParsedLog parsed = cli::ParseLogOptions(command, args);
    if (!parsed.options) return Usage(where, parsed.error);
    const cli::LogOptions& o = *parsed.options;
    if (o.help) {
        Out(command == QLatin1String("export")   ? cli::ExportUsage()
            : command == QLatin1String("report") ? cli::ReportUsage()
                                                 : cli::InfoUsage());
        return 0;
    }
    QString error;
    if (o.central) return cli::WriteCentralExport(o, &error) ? 0 : Fail(where, error);
    if (!o.dbPath.isEmpty()) TDataModdulADO::SetDatabaseFile(o.dbPath);
    // These only read the log: no look through it beside them (info --check makes its own).
    TDataModdulADO::SetLookBeside(false);
    if (command == QLatin1String("info")) {
        cli::LogFacts facts;
        if (!cli::ReadLogFacts(&facts, &error, o.check)) return Fail(where, error);
        Out(cli::LogFactsText(facts));
        return 0;
    }
    const bool done = command == QLatin1String("export") ? cli::WriteExport(o, &error)
                                                         : cli::WriteReport(o, &error);
    return done ? 0 : Fail(where, error);
}

} // namespace

int main(int argc, char** argv) {
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The report is laid out with fonts, which take a GUI application; it never needs a display.
    std::unique_ptr<QCoreApplication> app;
    if (cli::NeedsFonts(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        g_otherMessages = qInstallMessageHandler(DropRuntimeFolderNote);
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(g_otherMessages);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("drenavo-cli"));
    QStringList args = QCoreApplication::arguments().mid(2);

    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        Out(cli::MainUsage());
        return 0;
    }
    if (command == QLatin1String("--version")) {
        Out(QStringLiteral("drenavo-cli %1\n").arg(QStringLiteral(DRENAVO_VERSION)));
        return 0;
    }
    // A settings file that is there but cannot be used stops every command: its settings may
    // name the port, the log or the lab, and their defaults are other devices and files.
    if (const QString problem = platform::SettingsFileProblem(); !problem.isEmpty()) {
        const bool wantsHelp = args.contains(QStringLiteral("--help")) || args.contains("-h");
        if (!wantsHelp) return Fail(QStringLiteral("drenavo-cli ") + command, problem);
    }
    if (command == QLatin1String("run")) return Run(args);
    if (command == QLatin1String("off")) return cli::OffCommand(args);
    if (command == QLatin1String("runs")) return cli::RunsCommand(args);
    if (command == QLatin1String("central")) return cli::CentralCommand(args);
    if (command == QLatin1String("lab")) return cli::LabCommand(args);
    if (command == QLatin1String("export") || command == QLatin1String("report") ||
        command == QLatin1String("info"))
        return LogCommand(command, args);
    if (command.isEmpty())
        return Usage(QStringLiteral("drenavo-cli"),
                     QStringLiteral("name a command: run, off, export, report, info, lab, runs "
                                    "or central (drenavo-cli --help)"));
    return Usage(QStringLiteral("drenavo-cli"),
                 QStringLiteral("unknown command %1 (drenavo-cli --help)").arg(command));
}
