#pragma once

#include <QApplication>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class LogOpening;
class SignalWatch;

namespace run {
class LogWriter;
class RunThread;
} // namespace run

namespace followers {
class Followers;
}

// Exit statuses: which end the program took.
constexpr int ExitClosed = 0;      // the main window was closed
constexpr int ExitDisplayLost = 1; // the display connection broke (the status Qt exits with)
// SIGTERM, SIGINT, SIGHUP: 128 + the signal's number, as shells report a signal's end.
constexpr int ExitForSignal(int signal) {
    return 128 + signal;
}

// Start-up and shutdown: the six long-lived objects, each with its global instance, created
// one after another in a fixed order and destroyed in the reverse order; beside them the run's
// thread, on which the window's run lives, and the log's writer.
class TStartup {
public:
    TStartup();
    ~TStartup();

    // Starts opening the log on a thread of its own, ahead of CreateForms (which otherwise starts
    // it itself); the log's place must be decided already.
    void BeginOpeningLog();
    // `created` is told of each object as soon as its creation has finished.
    void CreateForms(const std::function<void(QObject*)>& created = {});
    // Shows the main window and runs the message loop until it closes. Result: ExitClosed, or
    // ExitForSignal() when a signal ended it.
    int Run();
    void DestroyForms();

    // An orderly end from outside: closes the main window as its close box does (the load is
    // turned off and handed back to its panel), then leaves every event loop, nested ones of
    // open dialogs and boxes included. Only the first end counts. The run ends at once, on the
    // run's thread, whatever the window's thread is doing; the window closes when it gets to it.
    // Callable on any thread.
    void EndBySignal(int signal);
    // SIGTERM, SIGINT and SIGHUP end the program (EndBySignal), watched on the run's thread so
    // that a window that is blocked never holds a stop up. After CreateForms.
    void WatchSignals();
    // Signals are no longer reported: the shutdown is under way.
    void StopWatchingSignals();
    // The end when exit() is called from inside the loop (display lost): the window's close
    // and then the regular shutdown, on the GUI thread; elsewhere only the two close frames.
    // `application` is destroyed last, which also shuts the serial library down.
    void EndAtExit(std::unique_ptr<QApplication>& application);

private:
    // The lab's station and broker following the window's runs, as the [lab] settings name
    // them; what cannot be used is told on stderr and in the last status-bar panel.
    void AttachFollowers();

    std::unique_ptr<LogOpening> opening_;
    std::unique_ptr<run::RunThread> runThread_;
    std::unique_ptr<run::LogWriter> logWriter_;
    std::unique_ptr<SignalWatch> signals_; // lives on the run's thread
    std::vector<QObject*> objects_;
    // The station keeping the runs for the lab's central store and its live state on the lab's
    // broker, when the settings name them.
    std::unique_ptr<followers::Followers> followers_;
    std::atomic<int> endCode_{ExitClosed};
    std::atomic<bool> ending_{false};
};

// The whole program: platform set-up, start-up, the loop and shutdown.
int RunDrenavo(int argc, char** argv);
