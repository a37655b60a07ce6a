#pragma once

#include <QDateTime>
#include <functional>

namespace run {

// Where a run reads the time: the local date and time readings are dated with, and a monotonic
// clock in milliseconds for how long things took. Both default to the program's one seam
// (platform::Now, platform::MonotonicMs); tests hand in clocks of their own.
struct Clock {
    std::function<QDateTime()> now;
    std::function<qint64()> monotonicMs;

    static Clock System();
};

} // namespace run
