#pragma once

#include <QString>

namespace platform {

// The user's settings file: $DRENAVO_SETTINGS when set, else Drenavo/Drenavo.conf in the
// user's configuration folder.
QString SettingsFilePath();

// A setting: the environment variable envName when it is set, else key in the settings file,
// else fallback.
QString ReadSetting(const QString& key, const char* envName, const QString& fallback);

} // namespace platform
