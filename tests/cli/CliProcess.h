#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// drenavo-cli started by a test, and the rows of a log read back.
struct CliResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QString CliProgram();

// Runs drenavo-cli to its end (at most timeoutMs).
CliResult RunCli(const QStringList& args, int timeoutMs = 30000);

// The rows of the Drenavo table of the log at `path`, in the order written: ID, VolVal, CurVal,
// PowVal, TestDate. Empty when the log cannot be read.
QList<QStringList> LogRows(const QString& path);

// The "mode N" lines loadsim --verbose wrote, in order, as mode numbers.
QList<int> ModesSeen(const QByteArray& loadsimStderr);
