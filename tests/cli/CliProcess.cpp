/*
 * Runs the command-line program as a child process for tests and reads back what it leaves behind:
 * its output and exit code, the rows of its log database, and the mode numbers a load simulator
 * printed. LogRows points the store at a file only for the span of one query, then resets that
 * setting.
 */
#include "CliProcess.h"

#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

#include <QRegularExpression>

QString CliProgram() {
    return QStringLiteral(DRENAVO_CLI_PROGRAM);
}

CliResult RunCli(const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(CliProgram(), args);
    CliResult r;
    // A process that does not start within 5 s yields the default result: not finished, exit code
    // -1, no output.
    if (!p.waitForStarted(5000)) return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A crash or the kill above is not a normal exit, so it reports -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QList<QStringList> LogRows(const QString& path) {
    QList<QStringList> rows;
    TDataModdulADO::SetDatabaseFile(path);
    {
        TDataModdulADO store;
        TADOQuery query;
        query.SetConnection(store.ADOConnection1);
        query.SetSQL(QStringLiteral("select ID,VolVal,CurVal,PowVal,TestDate from Drenavo "
                                    "order by rowid"));
        query.Open();
        for (int r = 0; r < query.RecordCount(); ++r) {
            QStringList row;
            for (int c = 0; c < 5; ++c)
                row << query.Value(r, c).toString();
            rows << row;
        }
    }
    TDataModdulADO::SetDatabaseFile(QString());
    return rows;
}

QList<int> ModesSeen(const QByteArray& loadsimStderr) {
    QList<int> modes;
    static const QRegularExpression line(QStringLiteral("^drenavo-loadsim: mode (\\d+):"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromLocal8Bit(loadsimStderr));
    while (it.hasNext())
        modes << it.next().captured(1).toInt();
    return modes;
}
