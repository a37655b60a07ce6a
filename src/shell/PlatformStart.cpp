/*
 * While a PlatformStart lives, Qt messages go to Watch, and a watchdog thread counts down
 * AnswerWaitMs. Non-fatal messages are held back. A fatal message prints the best cause found and
 * exits. Destroying the object stops the watchdog first, then restores the previous handler and
 * replays the held messages to it.
 */
#include "shell/PlatformStart.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
struct Held {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<Held> held;

// The plugin's own words about the display come as a warning before the fatal message, which
// only says that no plugin could start.
void Watch(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        // The message is held instead of shown, and on a successful start the destructor replays
        // it in order.
        held.push_back({type, QByteArray(context.category), text});
        return;
    }
    QString cause = text.section(QLatin1Char('\n'), 0, 0);
    // The latest warning or critical message names the display problem; when there is none, the
    // first line of the fatal message is used.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        if (it->type == QtWarningMsg || it->type == QtCriticalMsg) {
            cause = it->text.section(QLatin1Char('\n'), 0, 0);
            break;
        }
    std::fprintf(stderr, "Drenavo: cannot show the window: %s\n", cause.toLocal8Bit().constData());
    std::fflush(stderr);
    // _Exit ends the process at once, without running atexit handlers or raising SIGABRT.
    std::_Exit(1);
}
} // namespace

// A thread of its own: the GUI thread is the one that hangs.
struct PlatformStart::Watchdog {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;

    Watchdog() {
        thread = std::thread([this] {
            std::unique_lock lock(mutex);
            // The thread returns early only when the destructor sets finished before the wait runs
            // out.
            if (done.wait_for(lock, std::chrono::milliseconds(AnswerWaitMs),
                              [this] { return finished; }))
                return;
            const QByteArray display =
                qgetenv("WAYLAND_DISPLAY").isEmpty()
                    ? QByteArray("DISPLAY=") + qgetenv("DISPLAY")
                    : QByteArray("WAYLAND_DISPLAY=") + qgetenv("WAYLAND_DISPLAY");
            std::fprintf(stderr,
                         "Drenavo: cannot show the window: the display (%s) does not answer\n",
                         display.constData());
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }
};

PlatformStart::PlatformStart()
    : previous_(qInstallMessageHandler(Watch)), watchdog_(std::make_unique<Watchdog>()) {}

PlatformStart::~PlatformStart() {
    // The watchdog is joined first, so it cannot fire during the replay or after it.
    watchdog_.reset();
    qInstallMessageHandler(previous_);
    // The replay happens after the old handler is back, so anything logged while replaying goes
    // there and not to Watch. held only ever contains non-fatal messages, so nothing here aborts.
    std::vector<Held> messages = std::move(held);
    held.clear();
    for (const Held& m : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        if (previous_ != nullptr)
            previous_(m.type, context, m.text);
        else
            qt_message_output(m.type, context, m.text);
    }
}
