/*
 * Builds the clock pair a run uses from the platform's wall-clock and monotonic time functions.
 */
#include "run/RunClock.h"

#include "platform/Clock.h"

namespace run {

Clock Clock::System() {
    return Clock{&platform::Now, &platform::MonotonicMs};
}

} // namespace run
