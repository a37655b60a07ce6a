#pragma once

#include "guard/Channel.h"

#include <cstdint>

namespace guard {

// What the guard does, decided from what it hears and when: pure, times in milliseconds on one
// monotonic clock.
//
//  - The guard is armed once the program has said a run is on (the load's input went on) and
//    stays armed: a program that dies afterwards, polling or not, leaves the load to the guard.
//    One that dies before it ever ran leaves nothing to do, and the guard goes quietly.
//  - "Clean" (the program's own closing frames have left) ends the guard at once, silent.
//  - With a stall window set, a run during which the program says nothing for that long (a
//    stopped or stuck process) turns the load off as a death would; the watch then rests until
//    the next run, and the guard stays armed for the program's end.
class Watch {
public:
    enum class Act { None, Quit, TurnOff };

    Watch(std::int64_t stallMs, std::int64_t nowMs);

    Act heard(const Message& message, std::int64_t nowMs);
    // The program's side of the channel closed: it has ended.
    Act hungUp() const;
    // Time passed; TurnOff when the stall window ran out.
    Act tick(std::int64_t nowMs);
    // When tick() next has something to decide; -1: not until something is heard.
    std::int64_t dueMs() const;

    bool armed() const { return armed_; }
    bool running() const { return running_; }
    std::int64_t stallMs() const { return stallMs_; }

private:
    std::int64_t stallMs_;
    std::int64_t lastHeardMs_;
    bool armed_ = false;
    bool running_ = false;
};

} // namespace guard
