/*
 * Finds the settings file, checks whether it can be used, and reads single settings with the
 * environment taking precedence over the file. SettingsFileProblem checks in order: a missing file
 * is fine, then a dangling link, a folder, an open failure, and a parse failure. ReadSetting opens
 * the file anew on each call.
 */
#include "platform/Settings.h"

#include "platform/PathText.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

QString SettingsFilePath() {
    const QByteArray explicitPath = qgetenv("DRENAVO_SETTINGS");
    if (!explicitPath.isEmpty()) return QString::fromLocal8Bit(explicitPath);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Drenavo/Drenavo.conf");
}

QString SettingsFileProblem() {
    const QString path = SettingsFilePath();
    const QFileInfo info(path);
    // A link whose target is missing is reported as "not existing" but is still a link, so it
    // falls through to the dangling-link message below.
    if (!info.exists() && !info.isSymLink()) return {};
    const auto problem = [&](const QString& why) {
        return QStringLiteral("cannot use the settings file %1: %2").arg(QuotedPath(path), why);
    };
    if (!info.exists()) return problem(QStringLiteral("it is a link to nothing"));
    if (info.isDir()) return problem(QStringLiteral("it is a folder"));
    QFile file(path);
    // Opening the file first gives the system's own error text, such as a permission refusal.
    if (!file.open(QIODevice::ReadOnly)) return problem(file.errorString());
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    // Asking for the keys makes QSettings read the file, so status() below reports how that read
    // went.
    settings.allKeys();
    if (settings.status() == QSettings::FormatError)
        return problem(QStringLiteral("it is not a settings file (a line that is no "
                                      "[group] or key=value)"));
    if (settings.status() == QSettings::AccessError) return problem(QStringLiteral("unreadable"));
    return {};
}

QString ReadSetting(const QString& key, const char* envName, const QString& fallback) {
    // A variable that is set but empty still wins over the file.
    if (envName != nullptr && qEnvironmentVariableIsSet(envName))
        return qEnvironmentVariable(envName);
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    return file.value(key, fallback).toString();
}

bool ReadableByOthers(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    // Only group and other read bits count; the owner's own permissions are ignored.
    return (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0;
}

} // namespace platform
