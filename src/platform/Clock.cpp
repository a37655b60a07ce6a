/*
 * Reads the wall clock through a replaceable function, and reads a monotonic millisecond count for
 * measuring intervals.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {
namespace {
std::function<QDateTime()>& NowFunction() {
    static std::function<QDateTime()> now;
    return now;
}
} // namespace

QDateTime Now() {
    const auto& now = NowFunction();
    // An empty function, the initial state, falls back to the system's local time.
    return now ? now() : QDateTime::currentDateTime();
}

void SetNowFunction(std::function<QDateTime()> now) {
    NowFunction() = std::move(now);
}

qint64 MonotonicMs() {
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so only differences between two readings mean
    // anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
