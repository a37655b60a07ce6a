// How long after its start the program's main window maps, on a virtual X display of the
// bench's own, beside a bare Qt program with three charts started the same way in the same run,
// the two taking turns. The time runs from just before the process is spawned to the X server's
// MapNotify of its first top-level window. Beside them: how long opening the log takes (its key
// derived from the password), the part of the start no window can do without.
//
//   startup_bench [rounds [program]]   (11 rounds; the program built beside it unless named,
//                                       e.g. an earlier build to compare with)
#include "store/ADOConnection.h"
#include "store/LogFile.h"
#include "store/Statement.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <X11/Xlib.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process's environment; main copies it for the spawned programs, leaving out the display
// settings.
extern char** environ;

namespace {

// Monotonic milliseconds, so spawn, map and key times share one clock that wall-clock changes
// cannot move.
double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// Takes a copy and sorts it; an even count averages the two middle values, e.g. {3, 1, 4, 2} sorts
// to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5. An empty vector gives 0, which the ratio line below
// prints as 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Builds the null-terminated argv and envp arrays that posix_spawn needs; they point into the
// strings, so those must outlive the call. Returns the child's pid, or -1 if the spawn failed.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const std::string& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const std::string& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null so its output never mixes into the table.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // a[0] is used as a path; posix_spawn does not search PATH, so a program must be named by its
    // path.
    if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A virtual display of our own; its number, or -1.
int StartXvfb(pid_t* pid) {
    // Xvfb picks a free display itself and, with -displayfd, writes the number and a newline to
    // this pipe's write end.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    std::vector<char*> a;
    const std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,   "-screen", "0",
                                           "1024x768x24",   "-nolisten",  "tcp"};
    *pid = fork();
    if (*pid == 0) {
        close(fds[0]);
        std::vector<char*> args;
        for (const std::string& s : argv)
            args.push_back(const_cast<char*>(s.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit rather than exit, so a child whose exec failed runs none of the parent's exit
        // handlers; its pipe end then closes and the parent reads nothing.
        _exit(127);
    }
    // The parent drops its write end so that read returns 0 if Xvfb exits without writing, instead
    // of blocking.
    close(fds[1]);
    char text[32] = {};
    ssize_t got = 0, n;
    while (got < ssize_t(sizeof text) - 1 &&
           (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0) {
        got += n;
        // Stops at the newline; the number before it is read by atoi, e.g. "42\n" gives display
        // 42.
        if (std::find(text, text + got, '\n') != text + got) break;
    }
    close(fds[0]);
    return got > 0 ? std::atoi(text) : -1;
}

// Waits for the next top-level window to map; the time it did, or -1 after timeoutMs.
double WaitForMap(Display* display, double timeoutMs) {
    // Takes queued events first; override-redirect windows such as menus and tooltips are skipped.
    // select waits at most 20 ms, so the deadline is checked at least that often, but returns as
    // soon as the server sends anything.
    const double until = NowMs() + timeoutMs;
    while (NowMs() < until) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) return NowMs();
        }
        const int fd = ConnectionNumber(display);
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval wait{0, 20'000};
        select(fd + 1, &read, nullptr, nullptr, &wait);
    }
    return -1;
}

// XSync makes the server finish all requests and hand back their events, which are then thrown
// away so a MapNotify left from the previous program is never taken for the next one's.
void Drain(Display* display) {
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// Times the connect with the password, where the key is derived, plus one query that makes the
// connection actually read the log.
double OpenLogMs(const QString& path) {
    const double start = NowMs();
    TADOConnection connection;
    connection.SetConnectionString(TADOConnection::ConnectionStringFor(path));
    connection.SetPassword(store::LogPassword());
    connection.SetConnected(true);
    TStatement::QueryNumber(connection.Handle(),
                            QStringLiteral("select count(*) from sqlite_master"));
    return NowMs() - start;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("startup.mdb"));
    // Points the program's settings at a file in the temporary directory.
    qputenv("DRENAVO_SETTINGS", dir.filePath(QStringLiteral("settings.conf")).toLocal8Bit());
    if (store::CreateLogFile(log, store::LogPassword()).outcome == store::NewLog::Failed) {
        std::fprintf(stderr, "startup_bench: cannot make a log in %s\n", qPrintable(dir.path()));
        return 1;
    }
    pid_t xvfb = -1;
    const int number = StartXvfb(&xvfb);
    if (number < 0) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start\n");
        return 1;
    }
    const std::string displayName = ":" + std::to_string(number);
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        std::fprintf(stderr, "startup_bench: cannot reach %s\n", displayName.c_str());
        kill(xvfb, SIGTERM);
        return 1;
    }
    // Selecting SubstructureNotify on the root delivers MapNotify for every top-level window,
    // since those are the root's children.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    // The children get this environment with DISPLAY, QT_QPA_PLATFORM and WAYLAND_DISPLAY
    // replaced, so they map on the bench's Xvfb through xcb.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            s.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("DISPLAY=" + displayName);
    env.push_back("QT_QPA_PLATFORM=xcb");

    struct Program {
        const char* name;
        std::vector<std::string> argv;
        std::vector<double> ms;
    };
    std::vector<Program> programs = {
        {"Drenavo", {argc > 2 ? argv[2] : DRENAVO_PROGRAM, "--db", log.toStdString()}, {}},
        {"bare Qt, three charts", {BARE_PROGRAM}, {}},
    };
    std::vector<double> keyMs;
    std::printf("round  %-22s %-22s\n", programs[0].name, programs[1].name);
    for (int round = 0; round < rounds; ++round) {
        double took[2] = {-1, -1};
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs the program first, round 1 the bare one first, and so on, so neither
            // always starts after the other.
            const int which = (round + turn) % 2; // each goes first every other round
            Program& p = programs[which];
            Drain(display);
            const double start = NowMs();
            const pid_t pid = Spawn(p.argv, env);
            // A spawn failure or no map within 20 s gives -1; that round prints -1 and is left out
            // of the medians.
            const double mapped = pid > 0 ? WaitForMap(display, 20'000) : -1;
            if (pid > 0) {
                // The child is ended once its window has mapped.
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
            took[which] = mapped < 0 ? -1 : mapped - start;
            if (took[which] >= 0) p.ms.push_back(took[which]);
            // A 200 ms pause lets the ended program's windows go before the next spawn.
            usleep(200'000);
        }
        keyMs.push_back(OpenLogMs(log));
        std::printf("%5d  %-22.1f %-22.1f\n", round + 1, took[0], took[1]);
    }
    XCloseDisplay(display);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    // Medians are over the rounds that mapped, so a failed round does not pull them down.
    const double program = Median(programs[0].ms), bare = Median(programs[1].ms),
                 key = Median(keyMs);
    std::printf("\nmedian of %d rounds, window mapped after start:\n", rounds);
    std::printf("  %-24s %7.1f ms\n", programs[0].name, program);
    std::printf("  %-24s %7.1f ms\n", programs[1].name, bare);
    std::printf("  %-24s %7.1f ms\n", "opening the log (key)", key);
    std::printf("  ratio program / bare     %7.2f\n", bare > 0 ? program / bare : 0);
    // The yardstick: e.g. bare 150 ms and key 60 ms give 2 × 150 + 60 = 360 ms, and a program
    // median of 340 ms prints "within".
    std::printf("  2 x bare + key           %7.1f ms  (program %s)\n", 2 * bare + key,
                program <= 2 * bare + key ? "within" : "beyond");
    return 0;
}
