// drenavo-loadsim: a simulated electronic load on a pseudo-terminal. See --help.

#include "LoadSimulator.h"
#include "Pty.h"
#include "SimOptions.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

loadsim::SimSignals g_signals;

void OnSignal(int signal) {
    if (signal == SIGUSR1)
        g_signals.unplug = 1;
    else if (signal == SIGUSR2)
        g_signals.plug = 1;
    else
        g_signals.stop = 1;
}

// Places `link` -> `target`, replacing a symlink left behind by an earlier run.
bool PlaceLink(const std::string& link, const std::string& target) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "drenavo-loadsim: %s exists and is not a symlink\n", link.c_str());
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "drenavo-loadsim: symlink %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Removes the link only if it is still ours (a later run may have replaced it).
void RemoveLinkIfOurs(const std::string& link, const std::string& device) {
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device) ::unlink(link.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const loadsim::ParsedOptions parsed =
        loadsim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        // One line that says what is wrong; the options are a --help away.
        std::fprintf(stderr, "drenavo-loadsim: %s (drenavo-loadsim --help)\n",
                     parsed.error.c_str());
        return 2;
    }
    const loadsim::SimOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(loadsim::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("drenavo-loadsim %s\n", DRENAVO_VERSION);
        return 0;
    }

    // The signals it acts on are blocked except while waiting in ppoll, so none is missed.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    const int handled[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};
    for (int signal : handled)
        sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int signal : handled) {
        sigdelset(&waitMask, signal);
        sigaction(signal, &sa, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);

    loadsim::Pty pty;
    std::string error;
    if (!pty.open(&error)) {
        std::fprintf(stderr, "drenavo-loadsim: %s\n", error.c_str());
        return 1;
    }
    if (!options.link.empty() && !PlaceLink(options.link, pty.slavePath())) return 1;
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);

    loadsim::PlugHooks hooks;
    hooks.unplugged = [&](const std::string& device) {
        if (!options.link.empty()) RemoveLinkIfOurs(options.link, device);
    };
    hooks.plugged = [&](const std::string& device) {
        if (!options.link.empty() && !PlaceLink(options.link, device)) return false;
        std::printf("%s\n", device.c_str());
        std::fflush(stdout);
        return true;
    };
    loadsim::LoadSimulator simulator(options, pty, hooks);
    const int code = simulator.run(&waitMask, &g_signals);
    const std::string device = pty.slavePath();
    pty.close();
    if (!options.link.empty() && !device.empty()) RemoveLinkIfOurs(options.link, device);
    return code;
}
