/*
 * Installs OnSignal for the three watched signals. It writes each signal's number as one byte into
 * a non-blocking pipe. The notifier on the read end calls Drain from the event loop, and Drain
 * hands each byte to arrived_. The state the handler uses is global and is shared by whichever
 * watch exists.
 */
#include "shell/SignalWatch.h"

#include "platform/ErrorReport.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Ties the plain numbers in the header to the signal constants of this platform.
static_assert(SignalWatch::Signals[0] == SIGTERM && SignalWatch::Signals[1] == SIGINT &&
              SignalWatch::Signals[2] == SIGHUP);

namespace {
volatile sig_atomic_t g_writeFd = -1;
bool g_ignoredForGood = false;
std::array<struct sigaction, std::size(SignalWatch::Signals)> g_previous{};

extern "C" void OnSignal(int signal) {
    // write may change errno under the code the signal interrupted, so the old value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Non-blocking: should the pipe ever be full, the signals already in it end the program.
    if (g_writeFd >= 0) {
        const ssize_t written = write(g_writeFd, &byte, 1);
        static_cast<void>(written);
    }
    errno = saved;
}
} // namespace

SignalWatch::SignalWatch(std::function<void(int)> arrived, QObject* parent)
    : QObject(parent), arrived_(std::move(arrived)) {
    int fds[2];
    // On failure no handler is installed and readFd_ stays -1, which makes the destructor do
    // nothing.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Drenavo: no pipe for signals: %s", strerror(errno));
        return;
    }
    readFd_ = fds[0];
    g_writeFd = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this,
            platform::Guarded(this, &SignalWatch::Drain));
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &action, &g_previous[i]);
}

SignalWatch::~SignalWatch() {
    if (readFd_ < 0) return;
    if (!g_ignoredForGood) {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            sigaction(Signals[i], &g_previous[i], nullptr);
    }
    const int writeFd = g_writeFd;
    // The descriptor is cleared before it is closed, so a late signal cannot write to a closed or
    // reused descriptor.
    g_writeFd = -1;
    close(writeFd);
    delete notifier_;
    close(readFd_);
}

void SignalWatch::IgnoreFromNowOn() {
    g_ignoredForGood = true;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : Signals)
        sigaction(signal, &ignore, nullptr);
}

void SignalWatch::StopReporting() {
    arrived_ = nullptr;
    delete notifier_;
    notifier_ = nullptr;
}

void SignalWatch::Drain() {
    unsigned char numbers[16];
    // Each wake reads at most 16 bytes, and any bytes left keep the notifier active for another
    // round. A failed read returns -1, and nothing is reported.
    const ssize_t n = read(readFd_, numbers, sizeof numbers);
    for (ssize_t i = 0; i < n; ++i)
        if (arrived_) arrived_(numbers[i]);
}
