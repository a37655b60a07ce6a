#include "platform/SettingsGroup.h"

#include "platform/Settings.h"

#include <QSettings>
#include <QStringList>

namespace platform {

SettingsGroup::SettingsGroup(const QString& group) : path_(SettingsFilePath()) {
    QSettings file(path_, QSettings::IniFormat);
    file.beginGroup(group);
    for (const QString& key : file.childKeys()) {
        // QSettings reads an unquoted value with commas as a list (a URI naming several hosts,
        // a password with a comma in it); such a value is the text as written.
        const QVariant v = file.value(key);
        values_.insert(key, v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',')
                                                                 : v.toString());
    }
}

QString SettingsGroup::Value(const char* key, const char* envName, const QString& fallback) const {
    if (envName != nullptr && qEnvironmentVariableIsSet(envName))
        return qEnvironmentVariable(envName);
    return values_.value(QLatin1String(key), fallback);
}

bool SettingsGroup::InFile(const char* key, const char* envName) const {
    if (envName != nullptr && qEnvironmentVariableIsSet(envName)) return false;
    return !values_.value(QLatin1String(key)).isEmpty();
}

bool SettingsGroup::FileReadableByOthers() const {
    return ReadableByOthers(path_);
}

} // namespace platform
