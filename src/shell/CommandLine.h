#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The program's command line, read before any window system is touched, so that --help,
// --version and mistakes are answered on a terminal without a display.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString databaseFile;    // --db PATH, as given; empty when not given
    QString platform;        // Qt's -platform NAME, when given
    QString message;         // for Error: what was wrong, one line
    QStringList qtArguments; // what the application object gets: the program name and Qt's options
};

// args[0] is the program's name. Qt's own options (-platform NAME, -style NAME, -reverse...)
// are passed on to Qt, with one dash or two; anything else not ours is an error.
CommandLine ParseCommandLine(const QStringList& args);

QString UsageText();
QString VersionText();

// Why no window could be shown, in one line; empty when a display is there to show it on (or
// the chosen platform needs none). `platform` is -platform's value, empty when not given;
// `env` reads an environment variable, empty when unset.
QString NoDisplayReason(const QString& platform, const std::function<QString(const char*)>& env);
