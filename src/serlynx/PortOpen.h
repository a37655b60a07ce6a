#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

class QSerialPort;

namespace serlynx {

struct OpenResult {
    int code = 0; // a SerlynxOpenResult
    QString error;
};

// Opens `port` (its name, `device`, and line settings already set) for reading and writing and
// takes the device for this program alone (DeviceLock.h). On failure the port is left closed and
// the result tells the kind (SerlynxOpenResult) and the system's reason.
OpenResult OpenExclusive(QSerialPort* port, const QString& device);

// Whether the device at `path` is the one open on descriptor `fd`: the same device number,
// whatever path leads to each.
bool IsSameDevice(const QString& path, int fd);

// Whether descriptor `fd` is the far end of a pseudo-terminal (/dev/pts/N): a socat or ser2net
// bridge, a simulated load. Its number is handed out again to whatever asks next once it is
// gone, so the same name is no sign of the same device.
bool IsPseudoTerminal(int fd);

// Which link sits at `path` (its inode and change time), or nothing when `path` is not a
// symlink: tells a link made anew from the one that was there.
struct LinkStamp {
    ino_t inode = 0;
    qint64 changedNs = 0;
    bool operator==(const LinkStamp&) const = default;
};
std::optional<LinkStamp> LinkStampOf(const QString& path);

} // namespace serlynx
