/*
 * Opens a pseudo-terminal pair in raw mode, keeps descriptors to both the master and the slave,
 * and closes both on failure, on close() and at destruction.
 */
#include "Pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace loadsim {

Pty::~Pty() {
    close();
}

// fail builds the message from errno before it calls close(), then releases whatever was opened so
// far, so a failed open leaves both descriptors at -1.
bool Pty::open(std::string* error) {
    auto fail = [&](const char* what) {
        *error = std::string(what) + ": " + std::strerror(errno);
        close();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail("posix_openpt");
    if (::grantpt(master_) != 0) return fail("grantpt");
    if (::unlockpt(master_) != 0) return fail("unlockpt");
    const char* name = ::ptsname(master_);
    if (name == nullptr) return fail("ptsname");
    slavePath_ = name;
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return fail("open slave");
    termios raw{};
    if (::tcgetattr(slave_, &raw) != 0) return fail("tcgetattr");
    ::cfmakeraw(&raw);
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) return fail("tcsetattr");
    const int flags = ::fcntl(master_, F_GETFL);
    // The master is non-blocking, so reads and writes on it return EAGAIN instead of waiting.
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
    return true;
}

int Pty::unreadBySlave() const {
    int n = 0;
    // FIONREAD on the slave counts the bytes queued on that side that no client has read. The
    // result is -1 after close() or when the ioctl fails.
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &n) != 0) return -1;
    return n;
}

void Pty::close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // Resetting to -1 makes a second close, such as the destructor after an explicit close(), a
    // no-op.
    slave_ = master_ = -1;
}

} // namespace loadsim
