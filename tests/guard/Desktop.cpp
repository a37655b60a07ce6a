/*
 * Starts a private Xvfb server and drives windows on it by running xdotool with DISPLAY pointed
 * there. The constructor spawns Xvfb, reads its display number from a pipe, and keeps the process
 * so the destructor can stop it. Every other method builds an xdotool command line and runs it
 * through xdotool(), which retries connections the server refused.
 */
#include "Desktop.h"

#include "Spawned.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

Desktop::Desktop() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        why_ = QStringLiteral("Xvfb or xdotool is not installed");
        return;
    }
    int pipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 to descriptor 5 below makes a copy
    // without that flag, so only fd 5 reaches Xvfb.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    // Xvfb writes its display's number to the descriptor it is given once it takes clients.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipe[1], 5);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray path = xvfb.toLocal8Bit();
    const char* argv[] = {path.constData(), "-displayfd", "5",   "-screen", "0",
                          "1024x768x24",    "-nolisten",  "tcp", nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.constData(), &files, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipe[1]);
    if (error != 0) {
        ::close(pipe[0]);
        why_ = QStringLiteral("Xvfb did not start");
        return;
    }
    xvfb_ = std::make_unique<Spawned>();
    QByteArray number;
    pollfd p{pipe[0], POLLIN, 0};
    char c;
    // Reads one byte at a time up to the newline, waiting at most 10 s for each byte; for example,
    // "1\n" gives the display ":1". A timeout, end of file or read error stops the loop with what
    // was read so far.
    while (::poll(&p, 1, 10000) > 0 && ::read(pipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipe[0]);
    // Adopted so that it is ended with the test.
    xvfb_->adopt(pid);
    if (number.isEmpty()) {
        why_ = QStringLiteral("Xvfb gave no display");
        return;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
}

Desktop::~Desktop() {
    if (!xvfb_) return;
    xvfb_->signal(SIGTERM); // leaves no lock file behind, as SIGKILL would
    // Waits at most 3 s for Xvfb to end.
    xvfb_->waitEnd(3000);
}

QString Desktop::xdotool(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    // A connection the busy server turned away is tried again.
    for (int attempt = 1;; ++attempt) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(5000);
        // Makes at most five attempts: the first four retry on "Can't open display", and the fifth
        // returns whatever output there is. The output is read even if the process did not finish
        // within 5 s.
        if (attempt < 5 && p.readAllStandardError().contains("Can't open display")) continue;
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
}

QString Desktop::waitWindow(const QString& title, int timeoutMs, const Spawned* owner) const {
    for (QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired(); QThread::msleep(100)) {
        // Gives up at once when the owner has ended, since its window can no longer appear.
        if (owner != nullptr && !owner->running()) return {};
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), u'^' + title + u'$'});
        // When several windows match, the first id listed is taken.
        if (!ids.isEmpty()) return ids.section(u'\n', 0, 0);
    }
    return {};
}

bool Desktop::waitGone(const QString& title, int timeoutMs) const {
    for (QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired(); QThread::msleep(100)) {
        if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), u'^' + title + u'$'})
                .isEmpty())
            return true;
    }
    return false;
}

void Desktop::click(const QString& window, int x, int y) const {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

void Desktop::key(const QString& window, const QString& key) const {
    // --sync waits until focus has moved, so the key goes to that window; --clearmodifiers keeps
    // held modifier keys out of the keystroke.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
}
