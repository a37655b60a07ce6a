#pragma once

#include <QString>
#include <sys/types.h>

// A memory cgroup of the test's own with a small limit, for a real out-of-memory kill of one
// program: the kernel's OOM killer chooses and kills inside the group once the program takes
// more than the limit. Made below the test's own group (cgroup v1 or v2); a system that does not
// let the test make one (no memory controller, no right to write) leaves it unavailable, and
// why() says so.
class MemoryCage {
public:
    explicit MemoryCage(qint64 limitBytes);
    ~MemoryCage();
    MemoryCage(const MemoryCage&) = delete;
    MemoryCage& operator=(const MemoryCage&) = delete;

    bool available() const { return !path_.isEmpty(); }
    const QString& why() const { return why_; }
    // Moves the process (all its threads) into the group.
    bool take(pid_t pid);
    // How many processes the OOM killer has killed in the group.
    int oomKills() const;

private:
    QString path_;
    bool v2_ = false;
    QString why_;
};
