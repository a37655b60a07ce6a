/*
 * Every message resets the last-heard time. heard() sets the run flags, and tick() and dueMs()
 * turn the last-heard time into a stall deadline.
 */
#include "guard/Watch.h"

#include <charconv>

namespace guard {

Watch::Watch(std::int64_t stallMs, std::int64_t nowMs)
    : stallMs_(stallMs > 0 ? stallMs : 0), lastHeardMs_(nowMs) {}

Watch::Act Watch::heard(const Message& message, std::int64_t nowMs) {
    lastHeardMs_ = nowMs;
    switch (message.kind) {
    case Kind::Clean:
        return Act::Quit;
    case Kind::RunOn:
        armed_ = running_ = true;
        break;
    case Kind::RunOff:
        running_ = false;
        break;
    case Kind::Stall: {
        std::int64_t ms = 0;
        const char* end = message.text.data() + message.text.size();
        // Only a whole non-negative number is taken: "1500" sets 1500 ms, "0" turns the watch off,
        // and "15s" or "-1" keep the old window.
        if (std::from_chars(message.text.data(), end, ms).ptr == end && ms >= 0) stallMs_ = ms;
        break;
    }
    case Kind::Alive:
    case Kind::Device:
    case Kind::Lost:
        break;
    }
    return Act::None;
}

Watch::Act Watch::hungUp() const {
    return armed_ ? Act::TurnOff : Act::Quit;
}

Watch::Act Watch::tick(std::int64_t nowMs) {
    // With a 5000 ms window last heard at 1000, a tick at 5999 gives None and one at 6000 gives
    // TurnOff. Clearing running_ makes this fire only once per run.
    if (!running_ || stallMs_ <= 0 || nowMs - lastHeardMs_ < stallMs_) return Act::None;
    running_ = false;
    return Act::TurnOff;
}

std::int64_t Watch::dueMs() const {
    return running_ && stallMs_ > 0 ? lastHeardMs_ + stallMs_ : -1;
}

} // namespace guard
