/*
 * Makes a memory cgroup of its own below the test's group, gives it a limit, moves processes into
 * it on request and counts its out-of-memory kills. The constructor reads the test's group from
 * /proc/self/cgroup, makes a directory named with the test's pid, and writes the limit; path_ is
 * set only when all of that worked, so available() is the one test of success and take() refuses
 * otherwise. The destructor removes the directory.
 */
#include "MemoryCage.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <unistd.h>

namespace {

bool Write(const QString& path, const QByteArray& value) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

MemoryCage::MemoryCage(qint64 limitBytes) {
    // This process's own group: "N:memory:/path" under v1, "0::/path" under v2.
    QString base;
    for (const QByteArray& line : Read(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> f = line.split(':');
        if (f.size() < 3) continue;
        // Everything after the second colon is the group path, even if it holds colons:
        // "4:memory:/a" skips 1+6+2=9 bytes, giving "/a".
        const QString own = QString::fromLocal8Bit(line.mid(f[0].size() + f[1].size() + 2));
        if (f[1] == "memory" && QDir(QStringLiteral("/sys/fs/cgroup/memory")).exists()) {
            base = QStringLiteral("/sys/fs/cgroup/memory") + own;
            break;
        }
        if (f[0] == "0" && f[1].isEmpty() &&
            QFile::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"))) {
            base = QStringLiteral("/sys/fs/cgroup") + own;
            v2_ = true;
        }
    }
    if (base.isEmpty()) {
        why_ = QStringLiteral("no memory cgroup");
        return;
    }
    const QString path = QStringLiteral("%1/drenavo-guard-test-%2").arg(base).arg(::getpid());
    if (!QDir().mkpath(path)) {
        why_ = QStringLiteral("cannot make %1").arg(path);
        return;
    }
    const QByteArray limit = QByteArray::number(limitBytes);
    // A swap file that does not exist is no failure; where it exists, v2 forbids swap and v1 caps
    // memory plus swap at the same limit, so swap cannot stretch the cage.
    const bool limited =
        v2_ ? Write(path + QStringLiteral("/memory.max"), limit) &&
                  (!QFile::exists(path + QStringLiteral("/memory.swap.max")) ||
                   Write(path + QStringLiteral("/memory.swap.max"), "0"))
            : Write(path + QStringLiteral("/memory.limit_in_bytes"), limit) &&
                  (!QFile::exists(path + QStringLiteral("/memory.memsw.limit_in_bytes")) ||
                   Write(path + QStringLiteral("/memory.memsw.limit_in_bytes"), limit));
    if (!limited) {
        why_ = QStringLiteral("cannot limit the memory of %1").arg(path);
        // Removes the empty directory again, so a failed cage leaves nothing behind.
        QDir().rmdir(path);
        return;
    }
    path_ = path;
}

MemoryCage::~MemoryCage() {
    // The directory cannot be removed while a process is in it, so removal is retried up to 50
    // times 20 ms apart, about 1 s in all.
    if (path_.isEmpty()) return;
    // A group empties once its last process has been reaped.
    for (int i = 0; i < 50 && !QDir().rmdir(path_); ++i)
        QThread::msleep(20);
}

bool MemoryCage::take(pid_t pid) {
    return available() &&
           Write(path_ + QStringLiteral("/cgroup.procs"), QByteArray::number(qint64(pid)));
}

int MemoryCage::oomKills() const {
    const QString file =
        path_ + (v2_ ? QStringLiteral("/memory.events") : QStringLiteral("/memory.oom_control"));
    for (const QByteArray& line : Read(file).split('\n')) {
        // Skips the nine characters of "oom_kill "; an unreadable file or no such line gives 0.
        if (line.startsWith("oom_kill ")) return line.mid(9).trimmed().toInt();
    }
    return 0;
}
