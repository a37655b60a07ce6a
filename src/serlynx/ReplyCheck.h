#pragma once

#include "platform/Problem.h"

#include <QString>
#include <optional>

namespace serlynx {

// The setting that says whether the library checks replies by their own bytes (start byte and
// checksum, the default) or, for a load that does not fill those bytes, takes any block of the
// right length between two silences. Both front ends read it through this and hand it to
// SetReplyCheck().

// Names of the setting: the environment variable, else the key of the settings file.
inline constexpr const char* kReplyCheckEnv = "DRENAVO_CHECK_REPLIES";
inline constexpr const char* kReplyCheckKey = "serial/check-replies";

// "on", "true", "yes", "1" / "off", "false", "no", "0", in any case, blanks around allowed.
// Nothing for anything else.
std::optional<bool> ParseOnOff(const QString& text);

struct ReplyCheckSetting {
    bool on = true;
    // Set when the value was not understood (a fault of the setting); the check then stays on.
    std::optional<platform::Problem> problem;
};

// The setting as it stands: DRENAVO_CHECK_REPLIES when set, else check-replies in the [serial]
// group of the settings file (platform::SettingsFilePath()), else on.
ReplyCheckSetting ReadReplyCheckSetting();

} // namespace serlynx
