#include "RunClock.h"

#include "Clock.h"

namespace run {

Clock Clock::System() {
    return Clock{&platform::Now, &platform::MonotonicMs};
}

} // namespace run
