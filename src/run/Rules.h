#pragma once

#include "serlynx/PortMap.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace run {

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

// What the operator is told about the log after each reading and on a clock: a reading that
// could not be written says so at once, with the store's reason; readings kept waiting in memory
// say so once the oldest has waited longer than WaitNoteMs (a lock held for a moment stays
// quiet). `why` names no count, so that it changes only with the reason; `waiting` is the count.
struct LoggingState {
    bool logging = true;
    QString why;
    std::size_t waiting = 0;
};
constexpr qint64 WaitNoteMs = 1000;
LoggingState LoggingStateFor(bool lastWritten, const QString& problem, std::size_t waiting,
                             qint64 longestWaitMs);
// The note for the operator: the reason, with the count of waiting readings when any wait
// ("12 readings wait to be written: the disk is full").
QString LoggingNote(const LoggingState& state);

} // namespace run
