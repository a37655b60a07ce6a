#pragma once

#include "run/Rules.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace run {

// The limits a run is held to, in one place, read by the session at each reading and tick. The
// window sets the minimum from its field before each reading and keeps the designed allowance;
// the command line sets all of them from its options.
struct Limits {
    // Readings at or below this voltage count toward the protection stop.
    double minimumVolts = 0.01;
    // The stop comes once the counted readings times the poll interval exceed this.
    std::int64_t protectMs = ProtectLimitMs;
    // The run ends by itself after this long, when set.
    std::optional<std::chrono::milliseconds> duration;
    // The run ends when no reply has come for this long, when set.
    std::optional<std::chrono::milliseconds> lineLost;
};

} // namespace run
