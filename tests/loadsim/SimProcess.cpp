/*
 * Starts the simulator as a child, reads its standard output up to the first full line and keeps
 * that as the device path, accepted only when it begins with '/'. Each wait is bounded at 5 s, and
 * the destructor kills a child still running.
 */
#include "SimProcess.h"

SimProcess::~SimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString SimProcess::program() {
    return QStringLiteral(LOADSIM_PROGRAM);
}

bool SimProcess::start(const QStringList& args) {
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(program(), args);
    if (!process_.waitForStarted(5000)) return false;
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(5000)) return false;
    }
    device_ = QString::fromLocal8Bit(process_.readLine().trimmed());
    return device_.startsWith('/');
}

bool SimProcess::terminate() {
    process_.terminate();
    return process_.waitForFinished(5000);
}
