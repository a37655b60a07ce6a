#pragma once

#include "BatteryModel.h"
#include "Pty.h"
#include "ReplyPlanner.h"
#include "RequestReader.h"
#include "SimOptions.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <vector>

namespace loadsim {

// The load itself: reads frames from the pty master, follows control commands, answers status
// requests from the battery model (or the --values list) with the configured line faults.
class LoadSimulator {
public:
    LoadSimulator(const SimOptions& options, Pty& pty);

    // Serves until *stop becomes non-zero (a signal, delivered only while waiting in ppoll with
    // waitMask) or until --close-after closes the line. Returns the exit code.
    int run(const sigset_t* waitMask, volatile std::sig_atomic_t* stop);

private:
    void handle(const Frame& frame);
    void answerStatus();
    bool writeAll(const std::uint8_t* data, std::size_t size);
    void writeAtLineSpeed(const std::vector<std::uint8_t>& bytes);
    void lingerUntilRead();
    void advanceClock();
    std::int64_t nowMs() const;

    const SimOptions& options_;
    Pty& pty_;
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
