#pragma once

#include <QString>

namespace platform {

// The user's settings file: $DRENAVO_SETTINGS when set, else Drenavo/Drenavo.conf in the
// user's configuration folder.
QString SettingsFilePath();

// Why the settings file cannot be used, naming it; empty when it can (a missing file can: every
// setting then takes its default). A file that exists but cannot be read or is no settings file
// is an error for the front ends to stop on, never a quiet fall back to defaults: a port's
// default may be another, real device.
QString SettingsFileProblem();

// A setting: the environment variable envName when it is set, else key in the settings file,
// else fallback.
QString ReadSetting(const QString& key, const char* envName, const QString& fallback);

// Whether users other than the file's owner may read the file (its group or others have read
// permission): a file holding a secret should not be.
bool ReadableByOthers(const QString& path);

} // namespace platform
