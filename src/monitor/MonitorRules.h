#pragma once

#include <cstdint>

namespace monitor {

// Poll intervals below this are run at it. The settings dialog lets any integer through; a
// timer at 0 ms would send requests as fast as the event loop turns, far faster than the line
// carries, and would make the protection's count-times-interval stay 0 for ever. 50 ms is about
// the time a request and its reply take on the line at 9600 baud.
constexpr int MinimumPollIntervalMs = 50;

// The interval the poll timer runs at for the interval typed in the settings dialog: positive
// values as typed, 0 and negative values at the minimum.
int EffectivePollInterval(int requestedMs);

// The minimum-voltage protection: readings counted at or below the minimum, times the poll
// interval in force, stop the run once the product exceeds ProtectLimitMs. The product is worked
// out wide: a large interval would overflow 32 bits. Since the interval is the one the poll timer
// really runs at, the protection still trips when 0 or a negative interval was typed.
constexpr std::int64_t ProtectLimitMs = 299'000;

// The minimum voltage in whole millivolts, rounded to the nearest (halves away from zero). The
// comparison is made on whole millivolts because the minimum times 1000 in floating point falls
// just short for many two-decimal values (2.01 x 1000 is 2009.9999999999998), and a reading
// equal to the minimum must count. Out-of-range values are clamped; not-a-number counts nothing.
std::int64_t MinimumMillivolts(double minimumVolts);
// A reading is counted when it is at or below the minimum.
inline bool CountsAsLow(std::int32_t millivolts, std::int64_t minimumMillivolts) {
    return millivolts <= minimumMillivolts;
}
std::int64_t ProtectElapsedMs(std::int32_t count, int intervalMs);
inline bool ProtectionTrips(std::int64_t elapsedMs) {
    return elapsedMs > ProtectLimitMs;
}

// Hours, minutes and seconds shown by the run clock for an elapsed time in milliseconds: the
// magnitude, modulo one day.
struct ClockParts {
    int hours;
    int minutes;
    int seconds;
};
ClockParts ElapsedClockParts(std::int64_t elapsedMs);

} // namespace monitor
