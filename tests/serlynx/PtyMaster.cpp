/*
 * Opens a pseudo-terminal master in raw mode and keeps its slave path, so a test can use the
 * master end while other code opens the slave path. Writes go out whole. Reads gather up to a byte
 * count, each wait on poll bounded by the timeout. The free functions build 26-byte frames that
 * end in a byte-sum checksum.
 */
#include "PtyMaster.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyMaster::PtyMaster() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    // On any failure the descriptor is closed, so isOpen() is false and slavePath() stays empty.
    if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0 || ::ptsname(fd_) == nullptr) {
        close();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(fd_));
    termios raw{};
    if (::tcgetattr(fd_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
    }
}

PtyMaster::~PtyMaster() {
    close();
}

bool PtyMaster::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
        // A write cut short by a signal is retried; zero or an error returns false, leaving
        // earlier bytes sent.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

QByteArray PtyMaster::read(int count, int timeoutMs) {
    QByteArray out;
    char buffer[4096];
    while (out.size() < count) {
        pollfd pfd{fd_, POLLIN, 0};
        // The timeout restarts for each poll, so it counts from the last byte received, not from
        // the call.
        const int ready = ::poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (pfd.revents & POLLIN) == 0) break;
        const ssize_t n =
            ::read(fd_, buffer, std::min<qsizetype>(sizeof buffer, count - out.size()));
        if (n <= 0) break;
        out.append(buffer, n);
    }
    return out;
}

void PtyMaster::close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a second close, such as the destructor's, do nothing.
    fd_ = -1;
}

namespace {

QByteArray Frame(quint8 command, quint16 tag) {
    // Byte 0 is 0xAA, tag little-endian in 3..4, byte 25 the low byte of the sum of bytes 0..24;
    // e.g. command 0x91, tag 0: 0xAA+0x91=0x13B, checksum 0x3B.
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(command);
    f[3] = char(tag & 0xFF);
    f[4] = char(tag >> 8);
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i)
        sum += quint8(f[i]);
    f[25] = char(sum & 0xFF);
    return f;
}

} // namespace

QByteArray StatusReply(quint16 tag) {
    return Frame(0x91, tag);
}
QByteArray StatusRequest() {
    return Frame(0x91, 0);
}
QByteArray ControlFrame(quint8 mode) {
    return Frame(0x92, mode);
}
