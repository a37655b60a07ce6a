#include "serlynx/DeviceLock.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace serlynx {

DeviceLock LockDevice(int fd) {
    DeviceLock lock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            lock.outcome = LockOutcome::HeldElsewhere;
        } else {
            lock.error = QString::fromLocal8Bit(std::strerror(errno));
        }
        return lock;
    }
    // Refused only where the driver knows no exclusive mode; the flock still holds then.
    (void)::ioctl(fd, TIOCEXCL);
    lock.outcome = LockOutcome::Locked;
    return lock;
}

std::optional<qint64> FlockHolder(const QByteArray& text, quint32 major, quint32 minor,
                                  quint64 inode) {
    // "1: FLOCK  ADVISORY  WRITE 4711 00:1b:4 0 EOF"; blocked waiters carry "->" and own
    // nothing.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] != "FLOCK" || f[0] == "->") continue;
        const QList<QByteArray> id = f[5].split(':');
        if (id.size() != 3) continue;
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
        const quint32 maj = id[0].toUInt(&ok1, 16);
        const quint32 min = id[1].toUInt(&ok2, 16);
        const quint64 ino = id[2].toULongLong(&ok3, 10);
        const qint64 pid = f[4].toLongLong(&ok4, 10);
        if (ok1 && ok2 && ok3 && ok4 && maj == major && min == minor && ino == inode && pid > 0)
            return pid;
    }
    return std::nullopt;
}

namespace {

std::optional<qint64> LockFilePid(const QString& path) {
    // The lock file's name: the device's path after /dev/, its slashes turned into '_'.
    QString name = QFileInfo(path).absoluteFilePath();
    if (name.startsWith(QLatin1String("/dev/"))) name.remove(0, 5);
    name.replace(u'/', u'_');
    for (const char* dir : {"/run/lock/", "/var/lock/"}) {
        QFile file(QLatin1String(dir) + QLatin1String("LCK..") + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        bool ok = false;
        const qint64 pid = file.readLine().trimmed().toLongLong(&ok);
        // A lock file left by a process that has gone tells nothing.
        if (ok && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)) return pid;
    }
    return std::nullopt;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether process `pid` has the file `target` open.
bool HasOpen(qint64 pid, const struct stat& target) {
    const QByteArray dir = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* fds = ::opendir(dir.constData());
    if (fds == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat st {};
        if (entry->d_name[0] == '.' || ::stat((dir + '/' + entry->d_name).constData(), &st) != 0)
            continue;
        if ((found = SameFile(st, target))) break;
    }
    ::closedir(fds);
    return found;
}

// A process other than this one that has the file open.
std::optional<qint64> AnyOpener(const struct stat& target) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return std::nullopt;
    std::optional<qint64> opener;
    while (const dirent* entry = ::readdir(proc)) {
        bool number = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&number);
        if (number && pid != ::getpid() && HasOpen(pid, target)) {
            opener = pid;
            break;
        }
    }
    ::closedir(proc);
    return opener;
}

} // namespace

std::optional<qint64> DeviceHolder(const QString& path, int fd) {
    struct stat st {};
    const int r = fd >= 0 ? ::fstat(fd, &st) : ::stat(QFile::encodeName(path).constData(), &st);
    if (r == 0) {
        QFile locks(QStringLiteral("/proc/locks"));
        if (locks.open(QIODevice::ReadOnly)) {
            if (auto pid = FlockHolder(locks.readAll(), ::major(st.st_dev), ::minor(st.st_dev),
                                       st.st_ino)) {
                // The lock names the process that took it, but it belongs to the open file
                // description: one inherited by another process (the guard of a program that has
                // died) holds it on after its taker is gone.
                if (HasOpen(*pid, st)) return pid;
                if (auto opener = AnyOpener(st)) return opener;
                return pid;
            }
        }
    }
    return LockFilePid(path);
}

QString InUseText(std::optional<qint64> pid) {
    if (!pid) return QStringLiteral("in use by another program");
    return QStringLiteral("in use by another program (pid %1)").arg(*pid);
}

} // namespace serlynx
