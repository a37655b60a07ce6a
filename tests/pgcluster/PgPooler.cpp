/*
 * Runs a pgbouncer child process for a test, with every file and socket kept in one temporary
 * folder. The constructor picks a port and makes the folder and its socket subfolder. AddUser
 * collects name and password pairs, and Start writes the user list and settings from them. Start
 * then launches pgbouncer and polls its unix socket until a connect succeeds. WritePassFile gives
 * clients a libpq password file for the same users, Log reads the pooler's log, and Kill (also run
 * by the destructor) ends the process with SIGKILL.
 */
#include "PgPooler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool AsRoot() {
    return geteuid() == 0;
}

// Started by root, pgbouncer drops to postgres, which must read its files.
void GiveToPostgres(const QString& path) {
    if (!AsRoot()) return;
    // A missing postgres account or a failed chown leaves the file as it was.
    if (const passwd* pg = getpwnam("postgres"))
        if (::chown(QFile::encodeName(path).constData(), pg->pw_uid, pg->pw_gid) != 0) return;
}

// Start treats a unix stream connect that succeeds as the sign that pgbouncer has begun listening;
// a path too long for sun_path counts as not accepting.
bool Accepts(const QString& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socket);
    if (size_t(path.size()) >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The port lies in 20000 to 39999 and comes from the process id: pid 45678 gives 20000 + 5678 =
// 25678. With an empty listen_addr it only names the socket file.
PgPooler::PgPooler(const PgCluster& cluster, QString database, int serverConnections,
                   int maxClients)
    : cluster_(cluster), database_(std::move(database)), serverConnections_(serverConnections),
      maxClients_(maxClients) {
    // Its own port number, away from the cluster's.
    port_ = 20000 + int(::getpid() % 20000);
    // Both folders go to postgres, which writes the socket, log and pid file into them when root
    // starts pgbouncer as that user.
    QDir(dir_.path()).mkdir(QStringLiteral("sock"));
    GiveToPostgres(dir_.path());
    GiveToPostgres(dir_.path() + QStringLiteral("/sock"));
}

PgPooler::~PgPooler() {
    Kill();
}

// Looks for the executable in /usr/sbin and /usr/bin only.
QString PgPooler::Unavailable() {
    if (QStandardPaths::findExecutable(QStringLiteral("pgbouncer"),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
        return QStringLiteral("pgbouncer is not installed");
    return {};
}

void PgPooler::AddUser(const QString& name, const QString& password) {
    users_.append({name, password});
}

QString PgPooler::SocketDir() const {
    return dir_.path() + QStringLiteral("/sock");
}

// The two-argument arg fills %3 with the user and %4 with the database in one step.
QString PgPooler::Conninfo(const QString& user) const {
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(SocketDir())
        .arg(port_)
        .arg(user, database_);
}

// Each line is host:port:database:user:password with the first three wildcarded, so libpq uses it
// for any server. Owner-only permissions matter because libpq ignores a password file others can
// read. Returns an empty string when the file cannot be opened.
QString PgPooler::WritePassFile() const {
    const QString path = dir_.path() + QStringLiteral("/pgpass");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    for (const auto& [user, password] : users_)
        f.write(QStringLiteral("*:*:*:%1:%2\n").arg(user, password).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Empty when pgbouncer has not written a log yet or the log cannot be read.
QByteArray PgPooler::Log() const {
    QFile f(dir_.path() + QStringLiteral("/pgbouncer.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool PgPooler::Start() {
    // A second Start while the process lives changes nothing, so users added after the first Start
    // do not reach a running pooler.
    if (Running()) return true;
    QByteArray users;
    // Each user becomes a line of two double-quoted fields, such as "app" "secret"; the file is
    // rewritten on every start.
    for (const auto& [user, password] : users_)
        users += '"' + user.toUtf8() + "\" \"" + password.toUtf8() + "\"\n";
    const QString userlist = dir_.path() + QStringLiteral("/userlist.txt");
    QFile u(userlist);
    if (!u.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    u.write(users);
    u.close();
    u.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    GiveToPostgres(userlist);
    // Each arg call replaces every occurrence of the lowest placeholders left. The first fills
    // both %1 with the database and %2 with the cluster's socket folder. Then %3 takes the
    // cluster's port, %4 the pooler's port, and %5 and %6 its socket folder and user list. %7
    // takes the server connection cap in both places, %8 the client cap, and %9 the folder for the
    // log and pid file. The empty listen_addr keeps it off TCP.
    const QString ini = QStringLiteral("[databases]\n"
                                       "%1 = host=%2 port=%3 dbname=%1\n"
                                       "[pgbouncer]\n"
                                       "listen_addr =\n"
                                       "listen_port = %4\n"
                                       "unix_socket_dir = %5\n"
                                       "auth_type = scram-sha-256\n"
                                       "auth_file = %6\n"
                                       "pool_mode = transaction\n"
                                       "default_pool_size = %7\n"
                                       "max_db_connections = %7\n"
                                       "max_client_conn = %8\n"
                                       "logfile = %9/pgbouncer.log\n"
                                       "pidfile = %9/pgbouncer.pid\n"
                                       "log_connections = 0\n"
                                       "log_disconnections = 0\n")
                            .arg(database_, cluster_.SocketDir())
                            .arg(cluster_.Port())
                            .arg(port_)
                            .arg(SocketDir(), userlist)
                            .arg(serverConnections_)
                            .arg(maxClients_)
                            .arg(dir_.path());
    const QString iniPath = dir_.path() + QStringLiteral("/pgbouncer.ini");
    QFile f(iniPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(ini.toUtf8());
    f.close();
    GiveToPostgres(iniPath);
    // Merged channels let the error below carry what pgbouncer printed on either stream.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{iniPath};
    // As root the arguments become -u postgres followed by the ini path.
    if (AsRoot()) args.prepend(QStringLiteral("-u")), args.insert(1, QStringLiteral("postgres"));
    process_.start(QStringLiteral("pgbouncer"), args);
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("pgbouncer did not start: ") + process_.errorString();
        return false;
    }
    // The socket is named .s.PGSQL.<port>, so port 25678 gives <sock>/.s.PGSQL.25678.
    const QString socket = SocketDir() + QStringLiteral("/.s.PGSQL.%1").arg(port_);
    const QDeadlineTimer deadline(10000);
    // Polls every 10 ms for up to 10 s, giving up early once the process has exited.
    while (!deadline.hasExpired()) {
        if (Accepts(socket)) return true;
        if (process_.state() == QProcess::NotRunning) break;
        QThread::msleep(10);
    }
    // The last 2000 bytes of the log follow the process's own output.
    error_ = QStringLiteral("pgbouncer did not take connections: ") +
             QString::fromLocal8Bit(process_.readAll() + Log().right(2000));
    return false;
}

void PgPooler::Kill() {
    // SIGKILL allows no graceful shutdown; waiting up to 5 s lets QProcess see the exit, so
    // Running turns false.
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
}

// A process that is still starting counts as running.
bool PgPooler::Running() const {
    return process_.state() != QProcess::NotRunning;
}
