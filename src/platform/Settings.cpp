#include "Settings.h"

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

QString ReadSetting(const QString& key, const char* envName, const QString& fallback) {
    if (envName != nullptr && qEnvironmentVariableIsSet(envName))
        return qEnvironmentVariable(envName);
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    return file.value(key, fallback).toString();
}

bool ReadableByOthers(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    return (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0;
}

} // namespace platform
