/*
 * Runs a throwaway PostgreSQL server inside a temporary folder for tests. The constructor prepares
 * the folder; Start creates the data directory with initdb on its first successful call, then
 * launches the server with pg_ctl on the object's port and socket folder. Each server tool goes
 * through Tool, which runs it as the postgres user when the process is root and records any
 * failure text in error_. MakeStandbyOf, Promote and RewindToStandbyOf link two instances for
 * replication. Kill ends the server and its children by signal, and the destructor stops a server
 * that is still running. Query opens a new libpq connection over the socket folder for each
 * statement.
 */
#include "PgCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

bool AsRoot() {
    // Being root decides two things: folders and files are handed to postgres, and tools are
    // launched through runuser.
    return geteuid() == 0;
}

bool Alive(qint64 pid) {
    // Signal 0 only probes whether the process exists. The pid > 0 guard matters because
    // PostmasterPid returns 0 when there is no pid file, and kill(0, 0) would probe our own
    // process group and succeed.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The processes whose parent is `pid`, from /proc.
QList<qint64> Children(qint64 pid) {
    QList<qint64> out;
    // Only numeric entries are processes; names such as "self" fail toLongLong and are skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...: the command may hold blanks, so read after its ')'.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the last ')' come the state and then the parent pid. For "123 (postgres: walwriter
        // ) S 100 …", skipping ") " leaves "S 100 …", so rest[1] is "100".
        if (rest.size() > 1 && rest[1].toLongLong() == pid) out << child;
    }
    return out;
}

} // namespace

// A chown failure is only noted in error_; the constructor never throws, so callers must check the
// error afterwards.
PgCluster::PgCluster(bool durable, bool replicated) : durable_(durable), replicated_(replicated) {
    dir_.setAutoRemove(true);
    QDir(dir_.path()).mkdir(QStringLiteral("sock"));
    if (AsRoot()) {
        // The server refuses to run as root: its folder belongs to postgres.
        if (const passwd* pg = getpwnam("postgres")) {
            // The server writes its socket and lock file in sock, so both folders must belong to
            // postgres.
            for (const QString& p : {dir_.path(), dir_.path() + QStringLiteral("/sock")})
                if (::chown(QFile::encodeName(p).constData(), pg->pw_uid, pg->pw_gid) != 0)
                    error_ = QStringLiteral("cannot hand %1 to postgres").arg(p);
        }
    }
}

PgCluster::~PgCluster() {
    // First an immediate stop with up to 30 s to finish; if the postmaster still answers after
    // that, its processes are killed.
    if (Running())
        Tool(BinDir() + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), dir_.path() + QStringLiteral("/data"), QStringLiteral("-m"),
              QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
             30000);
    if (Running()) Kill();
}

QString PgCluster::BinDir() {
    // Takes the first of 15, 16 and 17 that has initdb. It returns empty when none is installed,
    // and Unavailable reports that case.
    for (const QString& version :
         {QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("17")}) {
        const QString dir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFile::exists(dir + QStringLiteral("/initdb"))) return dir;
    }
    return {};
}

QString PgCluster::Unavailable() {
    // An empty result means a server can be run, so a test can skip with the returned reason.
    if (BinDir().isEmpty()) return QStringLiteral("no PostgreSQL server installed (initdb)");
    if (AsRoot() && getpwnam("postgres") == nullptr)
        return QStringLiteral("running as root without a postgres user");
    return {};
}

QString PgCluster::SocketDir() const {
    return dir_.path() + QStringLiteral("/sock");
}

QString PgCluster::LogTail() const {
    QFile log(dir_.path() + QStringLiteral("/server.log"));
    // Only the last 3000 bytes are read; Start adds them to error_ when pg_ctl fails.
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(3000))
                                         : QString();
}

QString PgCluster::DataDir() const {
    return dir_.path() + QStringLiteral("/data");
}

bool PgCluster::FollowPrimary(const PgCluster& primary, const QString& name) {
    const QString data = DataDir();
    // When standby.signal is present in the data folder, the server starts as a standby that
    // follows primary_conninfo.
    QFile signal(data + QStringLiteral("/standby.signal"));
    QFile conf(data + QStringLiteral("/postgresql.auto.conf"));
    if (!signal.open(QIODevice::WriteOnly) || !conf.open(QIODevice::Append)) {
        error_ = QStringLiteral("cannot write the standby settings in %1").arg(data);
        return false;
    }
    // host is the primary's socket folder, and libpq treats a host that begins with '/' as a Unix
    // socket directory. application_name is the name the standby shows to the primary.
    conf.write(QStringLiteral("primary_conninfo = 'host=%1 port=%2 user=postgres "
                              "application_name=%3'\n")
                   .arg(primary.SocketDir())
                   .arg(primary.Port())
                   .arg(name)
                   .toUtf8());
    // Both files are closed before chown so their contents are written first.
    signal.close();
    conf.close();
    if (AsRoot()) {
        if (const passwd* pg = getpwnam("postgres"))
            for (const QString& f : {signal.fileName(), conf.fileName()})
                if (::chown(QFile::encodeName(f).constData(), pg->pw_uid, pg->pw_gid) != 0)
                    return false;
    }
    return true;
}

bool PgCluster::MakeStandbyOf(const PgCluster& primary, const QString& name) {
    // Copies the primary's data into this object's data folder. -X stream brings the WAL along,
    // and -c fast asks the primary for an immediate checkpoint.
    if (!Tool(BinDir() + QStringLiteral("/pg_basebackup"),
              {QStringLiteral("-D"), DataDir(), QStringLiteral("-h"), primary.SocketDir(),
               QStringLiteral("-p"), QString::number(primary.Port()), QStringLiteral("-U"),
               QStringLiteral("postgres"), QStringLiteral("-X"), QStringLiteral("stream"),
               QStringLiteral("-c"), QStringLiteral("fast"), QStringLiteral("--no-sync")},
              120000))
        return false;
    // Set before the settings are written, so a later Start skips initdb and runs the copied data.
    made_ = true;
    return FollowPrimary(primary, name);
}

bool PgCluster::Promote() {
    // pg_ctl waits up to 60 s for the promotion; Tool's own 90 s limit sits above that.
    return Tool(BinDir() + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), DataDir(), QStringLiteral("-w"), QStringLiteral("-t"),
                 QStringLiteral("60"), QStringLiteral("promote")},
                90000);
}

bool PgCluster::RewindToStandbyOf(const PgCluster& source, const QString& name) {
    // pg_rewind reads the source's timeline from its control file, which a promoted server
    // updates only at its next checkpoint: without one it finds "no rewind required".
    try {
        // Query throws on a failed connection or statement; the message is kept in error_.
        source.Query(QStringLiteral("CHECKPOINT"));
    } catch (const std::exception& e) {
        error_ = QStringLiteral("checkpoint on the source: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    // A killed server is first recovered by pg_rewind itself (single-user mode).
    if (!Tool(BinDir() + QStringLiteral("/pg_rewind"),
              {QStringLiteral("--target-pgdata=") + DataDir(),
               QStringLiteral("--source-server=host=%1 port=%2 user=postgres dbname=postgres")
                   .arg(source.SocketDir())
                   .arg(source.Port()),
               QStringLiteral("--no-sync")},
              120000))
        return false;
    // The rewound folder gets the same standby settings as a fresh copy, so the next Start follows
    // the source.
    return FollowPrimary(source, name);
}

QString PgCluster::Conninfo(const QString& user, const QString& db) const {
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(SocketDir())
        .arg(port_)
        .arg(user, db);
}

bool PgCluster::Tool(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    // Merging the channels lets readAll put both output streams into the error text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (AsRoot())
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                            program} +
                    args);
    else
        p.start(program, args);
    // waitForFinished also returns false when the program never started, so a missing binary is
    // reported as "did not finish".
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        error_ = QStringLiteral("%1 did not finish: %2")
                     .arg(program, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    // Success needs a normal exit with code 0; a crash or a nonzero code both count as failure.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool PgCluster::Start() {
    const QString data = dir_.path() + QStringLiteral("/data");
    // made_ is true after an earlier Start or after MakeStandbyOf, so initdb runs at most once per
    // folder.
    if (!made_) {
        if (!Tool(BinDir() + QStringLiteral("/initdb"),
                  {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                   QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                   QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                   QStringLiteral("--no-sync")},
                  120000))
            return false;
        // A crash is what the tests make, never a power cut: the disk need not be synced.
        QFile conf(data + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append)) return false;
        conf.write("max_connections = 250\nshared_buffers = 64MB\n");
        if (!durable_) conf.write("fsync = off\n");
        // pg_rewind needs hint-bit changes in the WAL; a standby that was away catches up from
        // WAL kept for it.
        if (replicated_) conf.write("wal_log_hints = on\nwal_keep_size = 256MB\n");
        made_ = true;
    }
    // The server listens only on the Unix socket in SocketDir, on port_, because listen_addresses
    // is empty.
    const bool started =
        Tool(BinDir() + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("60"), QStringLiteral("-l"),
              dir_.path() + QStringLiteral("/server.log"), QStringLiteral("-o"),
              QStringLiteral("-p %1 -k %2 -c listen_addresses=''").arg(port_).arg(SocketDir()),
              QStringLiteral("start")},
             90000);
    // The server log's tail goes after pg_ctl's own output, since pg_ctl's message alone seldom
    // gives the cause.
    if (!started) error_ += QStringLiteral("\nserver log (end):\n") + LogTail();
    return started;
}

bool PgCluster::Stop() {
    return Tool(BinDir() + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), dir_.path() + QStringLiteral("/data"), QStringLiteral("-m"),
                 QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                60000);
}

qint64 PgCluster::PostmasterPid() const {
    QFile pidFile(dir_.path() + QStringLiteral("/data/postmaster.pid"));
    // The first line of postmaster.pid is the pid. A missing file yields 0, which Running reads as
    // stopped.
    if (!pidFile.open(QIODevice::ReadOnly)) return 0;
    return pidFile.readLine().trimmed().toLongLong();
}

bool PgCluster::Running() const {
    return Alive(PostmasterPid());
}

bool PgCluster::Kill() {
    const qint64 pid = PostmasterPid();
    if (!Alive(pid)) return true;
    // Children are gathered before the postmaster dies, because afterwards they get a new parent
    // and Children(pid) would no longer find them.
    QList<qint64> all = Children(pid);
    ::kill(pid_t(pid), SIGKILL);
    for (qint64 child : all)
        ::kill(pid_t(child), SIGKILL);
    all << pid;
    // Polls up to 200 times 20 ms, about 4 s, for every process to be gone.
    for (int i = 0; i < 200; ++i) {
        bool any = false;
        for (qint64 p : all) {
            // A killed child of ours would stay a zombie; the postmaster is not our child, so
            // it is reaped by init and its pid vanishes.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
            // A process still counts as alive while its stat file exists and its state is not Z
            // (zombie).
            if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ")) any = true;
        }
        if (!any) {
            // Where the postmaster's new parent does not reap it at once, it stays a zombie
            // whose pid still answers, and the next start would take it for a live server:
            // its lock files are stale, as after a reboot.
            QFile::remove(dir_.path() + QStringLiteral("/data/postmaster.pid"));
            QFile::remove(SocketDir() + QStringLiteral("/.s.PGSQL.%1.lock").arg(port_));
            return true;
        }
        QThread::msleep(20);
    }
    error_ = QStringLiteral("the server's processes did not end after SIGKILL");
    return false;
}

QList<QStringList> PgCluster::Query(const QString& sql, const QString& db,
                                    const QString& user) const {
    PGconn* c = PQconnectdb(Conninfo(user, db).toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(why);
    }
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
        throw std::runtime_error(why);
    }
    QList<QStringList> rows;
    // Rows keep their column order; a NULL field becomes a null QString, unlike an empty string
    // value.
    for (int i = 0; i < PQntuples(r); ++i) {
        QStringList row;
        for (int j = 0; j < PQnfields(r); ++j)
            row << (PQgetisnull(r, i, j) ? QString() : QString::fromUtf8(PQgetvalue(r, i, j)));
        rows << row;
    }
    PQclear(r);
    PQfinish(c);
    return rows;
}

void PgCluster::CreateDatabase(const QString& name) const {
    // The double quotes keep the name's case as written.
    Query(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
}
