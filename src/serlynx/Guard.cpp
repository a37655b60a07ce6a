#include "serlynx/Guard.h"

#include "frames/Frames.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace serlynx {

namespace {

// A sign of life at most this often: the guard needs no more to tell a stall of seconds.
constexpr qint64 kAliveEveryMs = 250;

// Reaps the guard once it has ended, waiting at most `ms` for it to get there: woken by the
// guard's end (a pidfd turns readable when it exits), not by looking again and again. A kernel
// without pidfd_open(2) gets the look every millisecond.
void Reap(pid_t pid, int ms) {
    if (pid <= 0) return;
    if (::waitpid(pid, nullptr, WNOHANG) != 0 || ms <= 0) return; // reaped, or not ours (ECHILD)
    // By its number: bookworm's <sys/pidfd.h> declares pidfd_open without C linkage.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        if (errno != ENOSYS) return;
        for (int i = 0; i < ms; ++i) {
            ::usleep(1000);
            if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
        }
        return;
    }
    pollfd p{pidfd, POLLIN, 0};
    for (const qint64 until = platform::MonotonicMs() + ms;;) {
        const qint64 left = until - platform::MonotonicMs();
        if (left <= 0) break;
        const int ready = ::poll(&p, 1, int(left));
        if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
    ::close(pidfd);
    ::waitpid(pid, nullptr, WNOHANG);
}

} // namespace

Guard::~Guard() {
    std::lock_guard lock(mutex_);
    dropLocked();
}

QString Guard::Program() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&Guard::Program), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const QString here = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    QStringList places{here + QStringLiteral("/drenavo-guard")};
#ifdef SERLYNX_GUARD_FROM_LIBDIR
    places << here + QStringLiteral("/" SERLYNX_GUARD_FROM_LIBDIR);
#endif
    for (const QString& place : places) {
        if (QFileInfo(place).isExecutable()) return QFileInfo(place).canonicalFilePath();
    }
    return {};
}

bool Guard::sendLocked(guard::Kind kind, const QByteArray& text, int fd) {
    if (socket_ < 0) return false;
    if (guard::Send(socket_, kind, std::string_view(text.constData(), size_t(text.size())), fd))
        return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false; // a stopped guard's queue is full
    // The guard is gone: nothing of this program turns the load off should it die now.
    qWarning("serlynx: the guard went away (%s); it is started again with the port's next "
             "frame",
             std::strerror(errno));
    dropLocked();
    gone_ = true;
    return false;
}

void Guard::dropLocked() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    Reap(pid_, 0);
    pid_ = -1;
    up_ = false;
}

bool Guard::startLocked(int deviceFd, const QString& device) {
    const QString program = Program();
    if (program.isEmpty()) {
        if (!warned_)
            qWarning("serlynx: drenavo-guard is not installed beside the serial library; should "
                     "this program die, the load keeps its last state");
        warned_ = true;
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // Copies above the numbers the guard gets them under, so that neither dup2 overwrites the
    // other's source.
    const int deviceCopy = ::fcntl(deviceFd, F_DUPFD_CLOEXEC, 10);
    const int channelCopy = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, deviceCopy, 3);
    posix_spawn_file_actions_adddup2(&files, channelCopy, 4);
    posix_spawn_file_actions_addclosefrom_np(&files, 5);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the terminal's Ctrl-C and hang-up reach the program alone.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    const QByteArray path = program.toLocal8Bit();
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const QByteArray dev = device.toLocal8Bit();
    const QByteArray stall = QByteArray::number(stallMs_.load());
    const char* argv[] = {path.constData(), "--pid",      pid.constData(),   "--device",
                          dev.constData(),  "--stall-ms", stall.constData(), nullptr};
    pid_t child = -1;
    const int error = ::posix_spawn(&child, path.constData(), &files, &attributes,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (deviceCopy >= 0) ::close(deviceCopy);
    if (channelCopy >= 0) ::close(channelCopy);
    if (error != 0 || deviceCopy < 0 || channelCopy < 0) {
        ::close(pair[0]);
        if (child > 0) Reap(child, 0);
        qWarning("serlynx: cannot start %s: %s; should this program die, the load keeps its last "
                 "state",
                 path.constData(), std::strerror(error != 0 ? error : errno));
        return false;
    }
    socket_ = pair[0];
    pid_ = child;
    up_ = true;
    gone_ = false;
    // A guard started anew during a run (the one before went away) hears where the run stands.
    if (armed_) sendLocked(guard::Kind::RunOn);
    if (armed_ && !running_) sendLocked(guard::Kind::RunOff);
    lastAliveMs_ = platform::MonotonicMs();
    return true;
}

void Guard::follow(int deviceFd, const QString& device) {
    if (deviceFd < 0) return;
    std::lock_guard lock(mutex_);
    if (socket_ >= 0 && sendLocked(guard::Kind::Device, device.toLocal8Bit(), deviceFd)) return;
    if (socket_ >= 0) return; // a full queue: the guard is stopped; it keeps the old device
    startLocked(deviceFd, device);
}

void Guard::lost() {
    std::lock_guard lock(mutex_);
    sendLocked(guard::Kind::Lost);
}

void Guard::handedOver(const unsigned char* bytes, int length) {
    std::lock_guard lock(mutex_);
    const qint64 now = platform::MonotonicMs();
    if (bytes != nullptr && length == frames::FrameLength && bytes[0] == frames::StartByte &&
        bytes[2] == frames::ControlCommand) {
        const bool on = bytes[3] == frames::ModePcInputOn;
        if (on || bytes[3] == frames::ModePcInputOff || bytes[3] == frames::ModePanelControl) {
            armed_ = armed_ || on;
            running_ = on;
            // Told before the frame is queued: "input on" never reaches the load unguarded.
            if (armed_) sendLocked(on ? guard::Kind::RunOn : guard::Kind::RunOff);
            lastAliveMs_ = now;
            return;
        }
    }
    if (now - lastAliveMs_ < kAliveEveryMs) return;
    lastAliveMs_ = now;
    sendLocked(guard::Kind::Alive);
}

void Guard::endCleanly() {
    std::lock_guard lock(mutex_);
    armed_ = running_ = false;
    if (socket_ < 0) return;
    if (sendLocked(guard::Kind::Clean)) {
        // The guard closes the device and ends; its end of the socket closes with it.
        pollfd p{socket_, POLLIN, 0};
        char byte;
        for (qint64 until = platform::MonotonicMs() + kEndWaitMs;;) {
            const qint64 left = until - platform::MonotonicMs();
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
            const ssize_t n = ::recv(socket_, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        ::close(socket_);
        socket_ = -1;
        Reap(pid_, 20);
        pid_ = -1;
        up_ = false;
        return;
    }
    dropLocked();
}

void Guard::setStallMs(qint64 ms) {
    stallMs_ = std::max<qint64>(0, ms);
    std::lock_guard lock(mutex_);
    sendLocked(guard::Kind::Stall, QByteArray::number(stallMs_.load()));
}

} // namespace serlynx
