#include "serlynx/PortOpen.h"

#include "serlynx/DeviceLock.h"
#include "serlynx/serlynx.h"

#include <QFile>
#include <QSerialPort>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace serlynx {

namespace {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A refused open, told by QSerialPort's error and its text (the system's, for open(2) itself).
OpenResult Refused(QSerialPort* port, const QString& device) {
    OpenResult r{SERLYNX_OPEN_OTHER, port->errorString()};
    switch (port->error()) {
    case QSerialPort::DeviceNotFoundError:
        r.code = SERLYNX_OPEN_NOT_FOUND;
        break;
    case QSerialPort::PermissionError:
        // QSerialPort files under this both a plain refusal and the device taken by someone
        // else (another exclusive user, a lock file of its name).
        if (r.error == SystemText(EACCES) || r.error == SystemText(EPERM)) {
            r.code = SERLYNX_OPEN_PERMISSION;
        } else if (const std::optional<qint64> pid = DeviceHolder(device)) {
            r = {SERLYNX_OPEN_LOCKED, InUseText(pid)};
        } else if (r.error == SystemText(EBUSY)) {
            r = {SERLYNX_OPEN_BUSY, InUseText(std::nullopt)};
        } else {
            r.code = SERLYNX_OPEN_PERMISSION;
        }
        break;
    default:
        break;
    }
    return r;
}

} // namespace

OpenResult OpenExclusive(QSerialPort* port, const QString& device) {
    if (!port->open(QIODevice::ReadWrite)) return Refused(port, device);
    const DeviceLock lock = LockDevice(int(port->handle()));
    switch (lock.outcome) {
    case LockOutcome::Locked:
        return {SERLYNX_OPEN_OK, {}};
    case LockOutcome::HeldElsewhere: {
        const QString text = InUseText(DeviceHolder(device, int(port->handle())));
        port->close();
        return {SERLYNX_OPEN_LOCKED, text};
    }
    case LockOutcome::Failed:
        break;
    }
    // A file system without flock: TIOCEXCL and the lock file still guard the device.
    qWarning("serlynx: cannot lock %s: %s", qPrintable(device), qPrintable(lock.error));
    return {SERLYNX_OPEN_OK, {}};
}

bool IsSameDevice(const QString& path, int fd) {
    struct stat a {
    }, b{};
    if (fd < 0 || ::stat(QFile::encodeName(path).constData(), &a) != 0 || ::fstat(fd, &b) != 0)
        return false;
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsPseudoTerminal(int fd) {
    // The majors of Unix98 pty slaves (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

std::optional<LinkStamp> LinkStampOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    return LinkStamp{st.st_ino, qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

} // namespace serlynx
