#pragma once

#include <QHash>
#include <QString>

namespace platform {

// One group of the settings file read once, with the environment variables that stand over its
// keys: the one reading of a group that several layers take their settings from, so that they
// all see the same file and the same precedence (the environment over the file over the
// default).
class SettingsGroup {
public:
    // Reads `group` of the settings file (SettingsFilePath()) now.
    explicit SettingsGroup(const QString& group);

    // The environment variable envName when it is set (also to an empty text), else the key's
    // value in the file as written (also empty), else fallback.
    QString Value(const char* key, const char* envName = nullptr,
                  const QString& fallback = QString()) const;
    // Whether Value(key, envName) comes from the file and holds something.
    bool InFile(const char* key, const char* envName) const;

    QString FilePath() const { return path_; }
    // Whether users other than the file's owner may read it (ReadableByOthers).
    bool FileReadableByOthers() const;

private:
    QString path_;
    QHash<QString, QString> values_; // the keys set in the file, without the group
};

} // namespace platform
