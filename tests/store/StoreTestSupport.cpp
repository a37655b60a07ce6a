/*
 * Runs helper programs with a chosen environment and gathers their exit code and output, and
 * RunMkdb and MakeDatabase build log files through it. LogConnection and RowsIn read a log through
 * a connection of their own. PermissionsBind clears the permission-override capabilities in its
 * constructor and restores the saved effective words in its destructor, but only if the clearing
 * worked.
 */
#include "StoreTestSupport.h"

#include "store/ADOConnection.h"
#include "store/ADOQuery.h"

#include <QFileInfo>
#include <QProcess>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    // A crash reports -1 instead of its exit code, so a check for 0 cannot take a crash for
    // success.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ToolRun RunMkdb(const QStringList& args, const QString& password) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DRENAVO_DB_PASSWORD"));
    // Removing the variable first means a null password runs mkdb with none in its environment,
    // while an empty one is passed as empty.
    if (!password.isNull()) env.insert(QStringLiteral("DRENAVO_DB_PASSWORD"), password);
    return RunTool(QStringLiteral(MKDB_PATH), args, {}, env);
}

bool MakeDatabase(const QString& path, const QString& password) {
    const ToolRun run = RunMkdb({path}, password);
    // mkdb exiting 0 without making the file still counts as failure.
    return run.exitCode == 0 && QFileInfo::exists(path);
}

namespace {

// All three bits are below 32, so they lie in the first capability word only, which is the only
// one the constructor changes.
constexpr quint32 kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Version 3 headers take two data words, for capabilities 0-31 and 32-63; pid 0 means the calling
// thread.
bool Capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

PermissionsBind::PermissionsBind() {
    __user_cap_data_struct data[2] = {};
    if (!Capabilities(data, false)) return;
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    data[0].effective &= ~kOverrides;
    // If capget or capset fails, active_ stays false and the destructor leaves the set alone.
    active_ = Capabilities(data, true);
}

PermissionsBind::~PermissionsBind() {
    if (!active_) return;
    __user_cap_data_struct data[2] = {};
    if (!Capabilities(data, false)) return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    Capabilities(data, true);
}

std::unique_ptr<TADOConnection> LogConnection(const QString& path, const QString& password) {
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(TADOConnection::ConnectionStringFor(path));
    connection->SetPassword(password);
    return connection;
}

int RowsIn(const QString& path) {
    auto connection = LogConnection(path);
    TADOQuery q;
    q.SetConnection(connection.get());
    q.SetSQL(QStringLiteral("select count(*) as n from Drenavo"));
    q.Open();
    return q.FieldByName(QStringLiteral("n")).toInt();
}

} // namespace storetest
