#pragma once

#include "Spawned.h"

#include <QString>
#include <QStringList>
#include <memory>

class Desktop;
class LoadLine;

// One of the two front ends, started against a LoadLine and brought to where a run polls the
// load: drenavo-cli run, or the window under Xvfb driven as an operator drives it ("Setting"
// and its OK, "PC Control", "Load ON"). Its standard output and error go to files in `dir`.
class FrontEnd {
public:
    enum class Kind { Cli, Window };

    struct Options {
        QStringList cliArgs;  // more options for drenavo-cli run
        QStringList settings; // lines of the settings file, e.g. "[serial]", "guard_stall_s=1"
        QStringList env;      // KEY=VALUE for the program
        bool loadOn = true;   // the window: false stops after "PC Control"
    };

    FrontEnd(Kind kind, const Desktop* desktop, LoadLine& line, const QString& dir);

    static QString Name(Kind kind) {
        return kind == Kind::Cli ? QStringLiteral("drenavo-cli") : QStringLiteral("window");
    }
    // Starts it and waits until the load has been polled a few times (or, without loadOn, until
    // "PC Control" reached it). False with why() on failure.
    bool start(const Options& options);
    const QString& why() const { return why_; }
    Spawned& process() { return process_; }
    pid_t pid() const { return process_.pid(); }
    QString errText() const;
    QString errPath() const { return dir_ + QStringLiteral("/err.txt"); }

    // The window's buttons, pressed with the mouse.
    void pressLoadOff();
    void pressClose();

    static QString CliProgram();
    static QString WindowProgram();
    static QString MkdbProgram();

private:
    Kind kind_;
    const Desktop* desktop_;
    LoadLine& line_;
    QString dir_;
    QString window_;
    Spawned process_;
    QString why_;
};
