/*
 * Serves logind's Inhibit call on a private bus: the constructor connects under a named
 * connection, exports the object at the login1 path and claims the service name, and isServing()
 * is true only if all three succeed. Each Inhibit records its four arguments and hands back the
 * write end of a new pipe, while a notifier watches the read end. End-of-file on that read end
 * marks the inhibitor released.
 */
#include "StandInLogind.h"

#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

StandInLogind::StandInLogind(const QString& busAddress)
    : bus_(QDBusConnection::connectToBus(busAddress, QStringLiteral("standin-logind"))) {
    serving_ = bus_.isConnected() &&
               bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                   QDBusConnection::ExportAllSlots) &&
               bus_.registerService(QStringLiteral("org.freedesktop.login1"));
}

StandInLogind::~StandInLogind() {
    stopServing();
    // The notifiers are deleted before their read ends are closed, so none is left watching a
    // closed descriptor.
    watches_.clear();
    for (int fd : readEnds_)
        ::close(fd);
    QDBusConnection::disconnectFromBus(QStringLiteral("standin-logind"));
}

void StandInLogind::stopServing() {
    if (!serving_) return;
    bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    serving_ = false;
}

int StandInLogind::heldCount() const {
    int n = 0;
    for (const Inhibitor& i : inhibitors_)
        n += i.released ? 0 : 1;
    return n;
}

QDBusUnixFileDescriptor StandInLogind::Inhibit(const QString& what, const QString& who,
                                               const QString& why, const QString& mode) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    // Entries are only ever appended, so this index stays valid for the lambda below.
    const int index = int(inhibitors_.size());
    inhibitors_.append({what, who, why, mode});
    readEnds_.push_back(ends[0]);
    auto watch = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    QSocketNotifier* raw = watch.get();
    connect(raw, &QSocketNotifier::activated, this, [this, index, raw, fd = ends[0]] {
        char byte;
        // A read of zero bytes means end-of-file; disabling the notifier stops it firing again at
        // EOF.
        if (::read(fd, &byte, 1) == 0) { // every write end closed
            inhibitors_[index].released = true;
            raw->setEnabled(false);
        }
    });
    watches_.push_back(std::move(watch));
    // The reply carries its own duplicate; this process's copy closes with `lock`.
    QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    return lock;
}
