#pragma once

#include "PortMap.h"

#include <cstdint>

namespace monitor {

// The shortest poll interval the line carries: a status request and its reply, 52 characters
// of (start bit + data bits + parity bit + stop bits) each at the line's baud rate, plus the
// silence that tells the end of a reply. Polling faster than this would send requests before
// the replies are in, and replies would run into each other with no silence between them.
int PollFloorMs(const serlynx::LineSettings& line);

// The interval the poll timer runs at for the interval typed in the settings dialog: as typed
// when at or above the line's floor; 0, negative and shorter values run at the floor. The
// settings dialog lets any integer through, and a 0 ms timer would also keep the protection's
// count-times-interval at 0 for ever.
int EffectivePollInterval(int requestedMs, const serlynx::LineSettings& line);

// The minimum-voltage protection: readings counted at or below the minimum, times the poll
// interval in force, stop the run once the product exceeds ProtectLimitMs. The product is worked
// out wide: a large interval would overflow 32 bits. Since the interval is the one the poll timer
// really runs at, the protection still trips when 0 or a negative interval was typed.
constexpr std::int64_t ProtectLimitMs = 299'000;
std::int64_t ProtectElapsedMs(std::int32_t count, int intervalMs);
// A reading counts when its raw voltage is at or below the minimum (in volts, compared in
// millivolts in floating point, so 3.00 V counts 3000 mV but not 3001 mV).
inline bool AtOrBelowMinimum(std::int32_t millivolts, double minimumVolts) {
    return millivolts <= minimumVolts * 1000.0;
}
// The limit is the designed allowance unless a front end lets the operator set another.
inline bool ProtectionTrips(std::int64_t elapsedMs, std::int64_t limitMs = ProtectLimitMs) {
    return elapsedMs > limitMs;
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
