#pragma once

#include "platform/Problem.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace serlynx {

// The guard's stall window (SetGuardStall): how long a run may go without a sign of life from
// the program before the guard turns the load off. Off by default: a busy desktop can hold a
// program up for seconds (swapping, a suspended session), and that would end a run for nothing.

// The key in the settings file: guard_stall_s in the [serial] group, whole seconds, 0 for off.
inline constexpr const char* kGuardStallKey = "serial/guard_stall_s";
inline constexpr int kGuardStallMaxS = 24 * 3600;

// Whole seconds from 0 (off) to a day, blanks around allowed; nothing for anything else.
std::optional<int> ParseGuardStallSeconds(const QString& text);

struct GuardStallSetting {
    int seconds = 0;
    // Set when the value was not understood (a fault of the settings file); the window then
    // stays off.
    std::optional<platform::Problem> problem;
};

// The setting as it stands in the settings file (platform::SettingsFilePath()); off when unset.
GuardStallSetting ReadGuardStallSetting();

} // namespace serlynx
