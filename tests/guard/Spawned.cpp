/*
 * Starts programs with posix_spawn and watches their end through a pidfd, which becomes readable
 * once the process ends, so the time of an end can be taken without reaping. Spawned owns a child
 * until reset() or its destructor kills and reaps it; Watched does the same watching for a process
 * that is not the test's child. FindGuard scans /proc for a process named drenavo-guard whose
 * parent is the given pid.
 */
#include "Spawned.h"

#include "LoadLine.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int PidFdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

namespace {

// Gives -1 for no pidfd, a timeout or a poll error; the time is read when poll returns, so it
// trails the end by the wake-up delay.
qint64 WaitPidFd(int fd, int timeoutMs) {
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 ? MonotonicNs() : -1;
}

} // namespace

Spawned::~Spawned() {
    reset();
}

void Spawned::reset() {
    // Killed and then waited for with a blocking waitpid, so no zombie outlives the object.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        reap();
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = -1;
    pidfd_ = -1;
    reaped_ = false;
    status_ = -1;
}

bool Spawned::start(const QString& program, const QStringList& args, const QStringList& env,
                    const QString& outFile, const QString& errFile) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Each entry splits at its first '=', so "A=b=c" sets A to "b=c", and replaces any inherited
    // value.
    for (const QString& entry : env)
        e.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    std::vector<QByteArray> keep;
    keep.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        keep.push_back(a.toLocal8Bit());
    // keep holds the argument bytes first and the environment after; argc marks the split, and
    // keep lives until posix_spawn has copied them.
    const std::size_t argc = keep.size();
    for (const QString& entry : e.toStringList())
        keep.push_back(entry.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (std::size_t i = 0; i < keep.size(); ++i)
        (i < argc ? argv : envp).push_back(keep[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const QByteArray out = QFile::encodeName(outFile), err = QFile::encodeName(errFile);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn does not search PATH, so program must be a path.
    const int error = ::posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
        pid_ = -1;
        return false;
    }
    // If pidfd_open fails, pidfd_ is -1: running() then stays true and waitEnd() always gives -1.
    pidfd_ = PidFdOpen(pid_);
    return true;
}

bool Spawned::running() const {
    return pid_ > 0 && !reaped_ && WaitPidFd(pidfd_, 0) < 0;
}

qint64 Spawned::waitEnd(int timeoutMs) {
    return WaitPidFd(pidfd_, timeoutMs);
}

int Spawned::reap() {
    if (pid_ <= 0) return -1;
    if (reaped_) return status_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    // reaped_ is set even when waitpid failed, so a second reap() returns -1 at once instead of
    // blocking.
    status_ = r == pid_ ? status : -1;
    return status_;
}

void Spawned::adopt(pid_t pid) {
    pid_ = pid;
    pidfd_ = PidFdOpen(pid);
}

void Spawned::signal(int number) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

Watched::Watched(pid_t pid) : pid_(pid) {
    if (pid > 0) fd_ = PidFdOpen(pid);
}

Watched::~Watched() {
    if (fd_ >= 0) ::close(fd_);
    // A guard left to the test as subreaper is reaped here; anything else is not ours.
    if (pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
}

qint64 Watched::waitEnd(int timeoutMs) {
    if (endedNs_ < 0) endedNs_ = WaitPidFd(fd_, timeoutMs);
    // The end time is kept once seen; the WNOHANG reap only succeeds for a process that became the
    // test's child.
    if (endedNs_ >= 0 && pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
    return endedNs_;
}

pid_t FindGuard(pid_t program) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number) continue;
        const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid));
        // The name may hold ')', so the last ')' ends it; after ") " field 0 is the state and
        // field 1 the parent pid.
        const qsizetype close = stat.lastIndexOf(u')');
        if (close < 0 ||
            !stat.mid(stat.indexOf(u'(') + 1).startsWith(QLatin1String("drenavo-guard)")))
            continue;
        const QStringList fields = stat.mid(close + 2).split(u' ');
        if (fields.size() > 1 && fields[1].toInt() == program) return pid;
    }
    return -1;
}
