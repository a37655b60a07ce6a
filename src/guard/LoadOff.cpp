#include "guard/LoadOff.h"

#include "frames/Frames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace guard {

namespace {

using Clock = std::chrono::steady_clock;

long BaudOf(speed_t speed) {
    constexpr std::pair<speed_t, long> kSpeeds[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},    {B2400, 2400},   {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},  {B57600, 57600}, {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& [code, baud] : kSpeeds)
        if (code == speed) return baud;
    return 9600;
}

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

void Interrupted(int) {}

// tcdrain() has no time limit of its own: a timer signal ends it with EINTR. The timer goes on
// ringing every 10 ms after the bound, so that a first signal that came before tcdrain was
// entered (a busy machine) cannot leave it waiting for good on a line that never drains.
bool DrainWithin(int fd, int ms) {
    if (ms <= 0) return false;
    struct sigaction quiet {};
    quiet.sa_handler = Interrupted; // no SA_RESTART: tcdrain returns
    struct sigaction before {};
    ::sigaction(SIGALRM, &quiet, &before);
    itimerval timer{};
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    timer.it_interval.tv_usec = 10'000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    const bool drained = ::tcdrain(fd) == 0;
    timer = {};
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
    return drained || errno == ENOTTY;
}

} // namespace

int LoadOffBoundMs(long baud) {
    // 2 frames of 26 characters; a character with start and stop bits is about 10 bits.
    const long lineMs = baud > 0 ? (2 * frames::FrameLength * 10 * 1000 + baud - 1) / baud : 0;
    return static_cast<int>(std::clamp<long>(2 * lineMs, 200, 2000));
}

Sent SendLoadOff(int fd) {
    termios line{};
    const long baud = ::tcgetattr(fd, &line) == 0 ? BaudOf(::cfgetospeed(&line)) : 9600;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(LoadOffBoundMs(baud));

    ::tcflush(fd, TCOFLUSH);
    frames::Frame off{}, panel{};
    frames::BuildControlCommand(off, frames::ModePcInputOff);
    frames::BuildControlCommand(panel, frames::ModePanelControl);
    unsigned char bytes[2 * frames::FrameLength];
    std::memcpy(bytes, off.data(), frames::FrameLength);
    std::memcpy(bytes + frames::FrameLength, panel.data(), frames::FrameLength);

    std::size_t done = 0;
    while (done < sizeof bytes) {
        const ssize_t n = ::write(fd, bytes + done, sizeof bytes - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return {false, std::strerror(errno)};
        pollfd p{fd, POLLOUT, 0};
        const int left = MsLeft(deadline);
        if (left == 0 || ::poll(&p, 1, left) == 0)
            return {false, "the line took no more bytes within the time allowed"};
        if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLOUT) == 0)
            return {false, "the line hung up"};
    }
    // What the driver still holds, then the last character out of the UART: tcdrain sleeps
    // until the driver says the line is empty, within what is left of the bound.
    if (!DrainWithin(fd, std::max(1, MsLeft(deadline))))
        return {false, "the frames did not leave the line within the time allowed"};
    return {true, {}};
}

} // namespace guard
