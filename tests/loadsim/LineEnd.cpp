/*
 * Opens the simulator's device in raw mode and exchanges bytes with it. write sends a buffer, read
 * gathers a reply by polling, and ask chains the two on the same descriptor. Request and
 * ValidFrame build and check 26-byte frames, whose last byte is the low byte of the sum of the
 * first 25.
 */
#include "LineEnd.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

LineEnd::LineEnd(const QString& device) {
    fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios raw{};
    // Raw mode keeps the terminal layer from echoing or translating bytes; if the attributes
    // cannot be read, the line stays as opened.
    if (::tcgetattr(fd_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
    }
}

LineEnd::~LineEnd() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineEnd::write(const QByteArray& bytes) {
    return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

LineEnd::Reply LineEnd::read(int firstByteMs, int silenceMs) {
    Reply reply;
    char buffer[256];
    for (;;) {
        pollfd pfd{fd_, POLLIN, 0};
        // The wait is firstByteMs until anything has arrived, then silenceMs for each further
        // read, so a reply ends at the first quiet gap.
        const int ready = ::poll(&pfd, 1, reply.bytes.isEmpty() ? firstByteMs : silenceMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = (pfd.revents & POLLIN) != 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
        if (n <= 0) {
            reply.hungUp = true; // POLLHUP, or EIO once the master is gone
            break;
        }
        reply.bytes.append(buffer, n);
        ++reply.pieces;
    }
    return reply;
}

LineEnd::Reply LineEnd::ask(const QByteArray& request, int firstByteMs) {
    if (!write(request)) return {};
    return read(firstByteMs);
}

QByteArray Request(quint8 command, quint8 mode) {
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(command);
    f[3] = char(mode);
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i)
        sum += quint8(f[i]);
    f[25] = char(sum);
    return f;
}

bool ValidFrame(const QByteArray& f) {
    if (f.size() != 26 || quint8(f[0]) != 0xAA) return false;
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i)
        sum += quint8(f[i]);
    return quint8(sum) == quint8(f[25]);
}
