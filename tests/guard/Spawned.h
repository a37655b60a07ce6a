#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

// A program the test starts with posix_spawn and reaps only when it says so: until then a
// program that has ended stays a zombie, so that its guard can read how it ended, as it can
// under a shell or a service manager that reaps a moment later. Standard output and error go
// to files.
class Spawned {
public:
    Spawned() = default;
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // `env`: KEY=VALUE entries put over the test's own environment.
    bool start(const QString& program, const QStringList& args, const QStringList& env,
               const QString& outFile, const QString& errFile);
    pid_t pid() const { return pid_; }
    bool running() const;
    // Waits at most timeoutMs for the program to end; the time it ended (CLOCK_MONOTONIC ns),
    // or -1.
    qint64 waitEnd(int timeoutMs);
    // Reaps it (once it has ended); its wait status, or -1.
    int reap();
    void signal(int number);
    // Takes over a child started elsewhere.
    void adopt(pid_t pid);
    // Ends and reaps what runs, so that start() may be called again.
    void reset();

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// A process that is not the test's child, watched through a pidfd.
class Watched {
public:
    explicit Watched(pid_t pid = -1);
    ~Watched();
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    pid_t pid() const { return pid_; }
    bool valid() const { return fd_ >= 0; }
    // The time it ended (CLOCK_MONOTONIC ns), waiting at most timeoutMs; -1 while it runs.
    qint64 waitEnd(int timeoutMs);

private:
    pid_t pid_;
    int fd_ = -1;
    qint64 endedNs_ = -1;
};

// The guard that `program` started: its child named drenavo-guard, or -1.
pid_t FindGuard(pid_t program);
// A pidfd for `pid` (pidfd_open), or -1.
int PidFdOpen(pid_t pid);
// The file's text.
QString ReadText(const QString& path);
