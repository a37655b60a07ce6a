/*
 * Gives a test the master side of a pseudo-terminal. The constructor opens, unlocks and names it,
 * then sets it raw and non-blocking. read and readAvailable poll it in 5 ms steps while running
 * the Qt event loop, so code under test on the same thread can act while bytes are awaited. After
 * close or a failed open, isOpen is false, reads return empty at once and write does nothing.
 */
#include "PtyLine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyLine::PtyLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        close();
        return;
    }
    slave_ = QString::fromLocal8Bit(ptsname(master_));
    termios t{};
    tcgetattr(master_, &t);
    // Raw mode passes bytes through unchanged, with no echo or line editing.
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    // Non-blocking, so a read after poll has reported readiness never waits.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyLine::~PtyLine() {
    close();
}

void PtyLine::close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

QByteArray PtyLine::read(int count, int timeoutMs) {
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    while (out.size() < count && !deadline.hasExpired() && master_ >= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        char buf[256];
        // Each read asks only for what is still missing, so no bytes past count are taken off the
        // line.
        const ssize_t n = ::read(master_, buf, std::min<qsizetype>(sizeof buf, count - out.size()));
        if (n > 0) out.append(buf, n);
    }
    return out;
}

QByteArray PtyLine::readAvailable(int timeoutMs) {
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // Always waits out the whole timeout, since no byte count ends it early.
    while (!deadline.hasExpired() && master_ >= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) out.append(buf, n);
    }
    return out;
}

void PtyLine::write(const QByteArray& bytes) {
    if (master_ < 0) return;
    const ssize_t n = ::write(master_, bytes.constData(), static_cast<size_t>(bytes.size()));
    (void)n;
}
