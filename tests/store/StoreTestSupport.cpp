#include "StoreTestSupport.h"

#include <QFileInfo>
#include <QProcess>

namespace storetest {

ToolRun RunTool(const QString& program, const QStringList& args, const QByteArray& input,
                const QProcessEnvironment& env) {
    ToolRun run;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(10000)) return run;
    run.started = true;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ToolRun RunMkdb(const QStringList& args, const QString& password) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DRENAVO_DB_PASSWORD"));
    if (!password.isNull()) env.insert(QStringLiteral("DRENAVO_DB_PASSWORD"), password);
    return RunTool(QStringLiteral(MKDB_PATH), args, {}, env);
}

bool MakeDatabase(const QString& path, const QString& password) {
    const ToolRun run = RunMkdb({path}, password);
    return run.exitCode == 0 && QFileInfo::exists(path);
}

} // namespace storetest
