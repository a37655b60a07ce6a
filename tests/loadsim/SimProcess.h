#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// loadsim run by the test: started with some options, its device read from its first line.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();

    // False when it did not start or print its device in time.
    bool start(const QStringList& args);
    const QString& device() const { return device_; }
    QProcess& process() { return process_; }
    // SIGTERM, then waits for the exit.
    bool terminate();

    static QString program();

private:
    QProcess process_;
    QString device_;
};
