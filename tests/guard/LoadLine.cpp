/*
 * Acts as the load at the far end of a serial port: a pseudo-terminal whose slave end is reached
 * through a symlink. A background thread reads it, splits the bytes into 26-byte frames, answers
 * each status request, and records each frame with its arrival time and pty generation. Other
 * threads read the record and wait on changes through one mutex and condition variable. replug()
 * closes the pty and opens a fresh one behind the same link.
 */
#include "LoadLine.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

qint64 MonotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // Nanoseconds on the monotonic clock, which wall-clock changes do not move.
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

namespace {

// Builds a frame with start byte 0xAA, the command at byte 2, bytes 3–6 as given, the rest zero,
// and byte 25 set to the low byte of the sum of bytes 0–24. For example, Request() gives 0xAA +
// 0x91 = 0x13B, so its checksum is 0x3B.
QByteArray Frame26(quint8 command, quint8 b3, quint8 b4, quint8 b5, quint8 b6) {
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(command);
    f[3] = char(b3);
    f[4] = char(b4);
    f[5] = char(b5);
    f[6] = char(b6);
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i)
        sum += quint8(f[i]);
    f[25] = char(sum & 0xFF);
    return f;
}

bool Checked(const QByteArray& f) {
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i)
        sum += quint8(f[i]);
    // Both the start byte and the low byte of the 25-byte sum must match.
    return quint8(f[0]) == 0xAA && quint8(f[25]) == (sum & 0xFF);
}

} // namespace

LoadLine::LoadLine(const QString& link) : link_(link) {
    if (!openPty()) return;
    // No thread is started when the pty failed, so isOpen() returning false means nothing is
    // reading.
    thread_ = std::thread([this] { run(); });
}

LoadLine::~LoadLine() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // The thread is joined before the master is closed so it never reads a closed descriptor; the
    // loop sees stop_ within one 10 ms poll.
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    QFile::remove(link_);
}

bool LoadLine::isOpen() const {
    return master_ >= 0;
}

int LoadLine::pty() const {
    std::lock_guard lock(mutex_);
    return pty_;
}

bool LoadLine::openPty() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname(fd) == nullptr) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    termios raw{};
    if (::tcgetattr(fd, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const QString slave = QString::fromLocal8Bit(::ptsname(fd));
    // The link made anew, as udev makes an adapter's by-id link when it is plugged in.
    QFile::remove(link_);
    if (!QFile::link(slave, link_)) {
        ::close(fd);
        return false;
    }
    master_ = fd;
    // Without this, bytes of a frame cut off on the old pty would be joined to new ones.
    pending_.clear();
    return true;
}

void LoadLine::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stop_) return;
            if (replugAsked_) {
                ::close(master_);
                master_ = -1;
                // The adapter is away a moment, long enough for the program to see it gone.
                lock.unlock();
                ::usleep(300'000);
                const bool made = openPty();
                lock.lock();
                // pty_ counts generations and is bumped even when reopening failed, so replug()'s
                // wait ends either way; after a failure the thread stops.
                ++pty_;
                replugAsked_ = false;
                changed_.notify_all();
                if (!made) return;
            }
        }
        pollfd p{master_, POLLIN, 0};
        // The 10 ms poll lets stop and replug requests be seen promptly.
        if (::poll(&p, 1, 10) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EIO) {
            // No one has the far end open, and all it sent has been read.
            {
                std::lock_guard lock(mutex_);
                hungUp_ = true;
                changed_.notify_all();
            }
            ::usleep(5000); // a hung-up master polls ready at once
            continue;
        }
        if (n <= 0) continue;
        const qint64 now = MonotonicNs();
        pending_.append(buffer, n);
        QList<QByteArray> whole;
        while (pending_.size() >= 26) {
            // For example, one stray byte before a frame is dropped on its own; the next 26 bytes
            // then fit and are taken.
            if (quint8(pending_[0]) != 0xAA || !Checked(pending_.left(26))) {
                pending_.remove(0, 1); // a cut frame: find the next one
                continue;
            }
            whole << pending_.left(26);
            pending_.remove(0, 26);
        }
        for (const QByteArray& frame : whole) {
            if (IsRequest(frame)) {
                // 12.000 V at 1.000 A, 12.0 W.
                const QByteArray reply = Frame26(0x91, 0xE8, 0x03, 0xE0, 0x2E);
                (void)!::write(master_, reply.constData(), size_t(reply.size()));
            }
            std::lock_guard lock(mutex_);
            // All frames from one read share the time `now` and the current pty generation.
            frames_.append({frame, now, pty_});
            // Any frame shows the far end is open again.
            hungUp_ = false;
            changed_.notify_all();
        }
    }
}

QList<LoadLine::Frame> LoadLine::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool LoadLine::waitFor(const std::function<bool(const QList<Frame>&)>& done, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock at once and again after each notify, so frames
    // already recorded count.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(frames_); });
}

bool LoadLine::waitHungUp(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return hungUp_; });
}

void LoadLine::replug() {
    std::unique_lock lock(mutex_);
    const int before = pty_;
    replugAsked_ = true;
    hungUp_ = false;
    // Returns once the run loop bumps pty_, or after 5 s.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return pty_ != before; });
}

QByteArray LoadLine::Control(int mode) {
    return Frame26(0x92, quint8(mode), 0, 0, 0);
}

QByteArray LoadLine::Request() {
    return Frame26(0x91, 0, 0, 0, 0);
}

bool LoadLine::IsRequest(const QByteArray& frame) {
    return frame.size() == 26 && quint8(frame[2]) == 0x91;
}

QString LoadLine::Name(const QByteArray& frame) {
    if (IsRequest(frame)) return QStringLiteral("REQ");
    if (frame.size() == 26 && quint8(frame[2]) == 0x92)
        return QStringLiteral("M%1").arg(quint8(frame[3]));
    // Any other frame shows as spaced hex bytes.
    return QString::fromLatin1(frame.toHex(' '));
}

QString LoadLine::Names(const QList<Frame>& frames) {
    QStringList names;
    for (const Frame& f : frames)
        names << Name(f.bytes);
    return names.join(u' ');
}
