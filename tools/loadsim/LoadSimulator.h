#pragma once

#include "BatteryModel.h"
#include "Pty.h"
#include "ReplyPlanner.h"
#include "RequestReader.h"
#include "SimOptions.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace loadsim {

// The signals the simulator acts on, set by their handlers, delivered only while it waits in
// ppoll.
struct SimSignals {
    volatile std::sig_atomic_t stop = 0;
    volatile std::sig_atomic_t unplug = 0; // pull the adapter: close the pty
    volatile std::sig_atomic_t plug = 0;   // plug it back in: a new pty
};

// What happens around the pty when the adapter is pulled and plugged back in (the link, the
// device printed): given the pty's device path.
struct PlugHooks {
    std::function<void(const std::string&)> unplugged;
    std::function<bool(const std::string&)> plugged;
};

// The load itself: reads frames from the pty master, follows control commands, answers status
// requests from the battery model (or the --values list, or numbered readings) with the
// configured line faults.
class LoadSimulator {
public:
    LoadSimulator(const SimOptions& options, Pty& pty, PlugHooks hooks = {});

    // Serves until signals->stop becomes non-zero (delivered only while waiting in ppoll with
    // waitMask) or until --close-after closes the line. Returns the exit code.
    int run(const sigset_t* waitMask, SimSignals* signals);

private:
    bool replug(SimSignals* signals);
    void handle(const Frame& frame);
    void answerStatus();
    bool writeAll(const std::uint8_t* data, std::size_t size);
    void writeAtLineSpeed(const std::vector<std::uint8_t>& bytes, const ReplyPlan& plan);
    void lingerUntilRead();
    void advanceClock();
    std::int64_t nowMs() const;

    const SimOptions& options_;
    Pty& pty_;
    PlugHooks hooks_;
    RequestReader reader_;
    ReplyPlanner planner_;
    BatteryState battery_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastAdvance_;
    bool closeLine_ = false;
    std::chrono::steady_clock::time_point requestLineFree_; // with --baud: the request line is
                                                            // busy until then
};

} // namespace loadsim
