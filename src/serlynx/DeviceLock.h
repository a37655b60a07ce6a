#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace serlynx {

// Keeps an open serial device to this program alone. QSerialPort's own lock file goes by the
// path's name, so the same device opened through another path (/dev/pts/N beside a symlink to
// it, a /dev/serial/by-id link beside /dev/ttyUSB0) slips past it, and TIOCEXCL does not stop
// root. An flock on the descriptor locks the device node itself, whatever path led to it, for
// every program that asks for it (as every copy of this one does); TIOCEXCL is added for
// programs that do not ask.
enum class LockOutcome { Locked, HeldElsewhere, Failed };

struct DeviceLock {
    LockOutcome outcome = LockOutcome::Failed;
    QString error; // the system's reason when Failed
};

// Takes both locks on the open descriptor; never waits.
DeviceLock LockDevice(int fd);

// The process that holds an flock on the file with this device number (of the file system it
// lives on) and inode, read from /proc/locks-formatted `text`. Pure.
std::optional<qint64> FlockHolder(const QByteArray& text, quint32 major, quint32 minor,
                                  quint64 inode);

// The process that holds the device at `path` or the descriptor `fd` (one of them; fd < 0 to
// go by path): an flock from /proc/locks, else the pid in a UUCP-style lock file of its name
// (as minicom, picocom and QSerialPort write them). Nothing when neither tells.
std::optional<qint64> DeviceHolder(const QString& path, int fd = -1);

// "in use by another program (pid N)", or without the pid when it cannot be told.
QString InUseText(std::optional<qint64> pid);

} // namespace serlynx
