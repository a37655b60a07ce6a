// drenavo-guard: started by the serial library beside every port it opens, with the port's
// open descriptor (3) and its end of a socket pair with the program (4). It turns the load off
// when the program ends without closing its port, or stays silent for too long during a run
// when a stall window is set, and says so in the system log. See README.md.

#include "guard/Channel.h"
#include "guard/LoadOff.h"
#include "guard/ProgramEnd.h"
#include "guard/Watch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int kDeviceFd = 3;
constexpr int kChannelFd = 4;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string ReadFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Whether standard error is the journal already (a service's): then the system log alone
// carries the note, and the journal does not hold it twice.
bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (stream == nullptr || ::fstat(STDERR_FILENO, &st) != 0) return false;
    unsigned long long dev = 0, ino = 0;
    return std::sscanf(stream, "%llu:%llu", &dev, &ino) == 2 && dev == st.st_dev &&
           ino == st.st_ino;
}

struct Program {
    long pid = 0;
    std::string name = "the program";
    std::uint64_t startTicks = 0;
};

std::string Seconds(std::int64_t ms) {
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(ms / 1000));
    else
        std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000.0);
    return text;
}

int Usage() {
    std::fputs("drenavo-guard: started by the serial library only (--pid PID --device PATH "
               "[--stall-ms MS], the device on descriptor 3, the program's socket on 4)\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Program program;
    std::string device;
    std::int64_t stallMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--pid")
            program.pid = std::atol(argv[i + 1]);
        else if (name == "--device")
            device = argv[i + 1];
        else if (name == "--stall-ms")
            stallMs = std::atoll(argv[i + 1]);
        else
            return Usage();
    }
    int type = 0;
    socklen_t size = sizeof type;
    if (program.pid <= 0 || argc % 2 == 0 ||
        ::getsockopt(kChannelFd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET)
        return Usage();

    // The terminal's Ctrl-C, a logout's SIGHUP and a service manager's SIGTERM to the whole
    // group are for the program, whose own end tells the guard what to do.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        std::signal(s, SIG_IGN);
    ::openlog("drenavo-guard", LOG_PID | (StderrIsJournal() ? 0 : LOG_PERROR), LOG_USER);

    const std::string proc = "/proc/" + std::to_string(program.pid);
    if (std::string comm = ReadFile(proc + "/comm"); !comm.empty()) {
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        program.name = comm;
    }
    if (const auto stat = guard::ParseProcStat(ReadFile(proc + "/stat")))
        program.startTicks = stat->startTicks;

    int deviceFd = ::fcntl(kDeviceFd, F_GETFD) >= 0 ? kDeviceFd : -1;
    if (deviceFd >= 0) ::fcntl(deviceFd, F_SETFD, FD_CLOEXEC);
    guard::Watch watch(stallMs, NowMs());

    auto turnOff = [&](const std::string& what) {
        if (deviceFd < 0) {
            ::syslog(LOG_ERR, "%s; %s was gone, nothing could be sent", what.c_str(),
                     device.c_str());
            return;
        }
        const guard::Sent sent = guard::SendLoadOff(deviceFd);
        if (sent.ok)
            ::syslog(LOG_WARNING, "%s; sent Load OFF and Self Control to %s", what.c_str(),
                     device.c_str());
        else
            ::syslog(LOG_ERR, "%s; could not send Load OFF and Self Control to %s: %s",
                     what.c_str(), device.c_str(), sent.error.c_str());
    };
    auto who = [&] { return program.name + " (pid " + std::to_string(program.pid) + ")"; };

    for (;;) {
        const std::int64_t due = watch.dueMs();
        pollfd p{kChannelFd, POLLIN, 0};
        const int timeout =
            due < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, due - NowMs()));
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR) return 1;

        for (;;) {
            guard::Received r = guard::Receive(kChannelFd);
            if (r.status == guard::Received::Status::Nothing) break;
            if (r.status == guard::Received::Status::Message) {
                if (!r.message) {
                    if (r.fd >= 0) ::close(r.fd);
                    continue;
                }
                if (r.message->kind == guard::Kind::Device) {
                    if (deviceFd >= 0) ::close(deviceFd);
                    deviceFd = r.fd;
                    device = r.message->text;
                    r.fd = -1;
                } else if (r.message->kind == guard::Kind::Lost && deviceFd >= 0) {
                    // A descriptor of a device that is gone is of no use, and holding it could
                    // keep the adapter's old number taken when it comes back.
                    ::close(deviceFd);
                    deviceFd = -1;
                }
                if (r.fd >= 0) ::close(r.fd);
                if (watch.heard(*r.message, NowMs()) == guard::Watch::Act::Quit) return 0;
                continue;
            }
            // The program's side is closed (or broken): it has ended without "Clean".
            if (r.fd >= 0) ::close(r.fd);
            if (watch.hungUp() == guard::Watch::Act::Quit) return 0;
            // Its status is read at once, before its parent may reap it; the frames go first.
            const std::string stat = ReadFile(proc + "/stat");
            turnOff(who() + " ended without closing its port (" +
                    guard::HowItEnded(guard::EndStatus(stat, program.startTicks)) + ")");
            return 0;
        }
        if (watch.tick(NowMs()) == guard::Watch::Act::TurnOff)
            turnOff(who() + " has not been heard from for " + Seconds(watch.stallMs()) +
                    " while a run was on (stopped or stuck)");
    }
}
