/*
 * Reads the guard's stall window from the settings file as whole seconds; a value that does not
 * parse leaves it at 0 (off) and carries a Problem instead, so a bad setting never starts a watch.
 */
#include "serlynx/GuardStall.h"

#include "platform/Settings.h"

namespace serlynx {

std::optional<int> ParseGuardStallSeconds(const QString& text) {
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    // Blanks are trimmed first: " 30 " gives 30, while "-1", "86401" or "" give nothing.
    if (!ok || seconds < 0 || seconds > kGuardStallMaxS) return std::nullopt;
    return seconds;
}

GuardStallSetting ReadGuardStallSetting() {
    const QString value =
        platform::ReadSetting(QString::fromLatin1(kGuardStallKey), nullptr, QStringLiteral("0"));
    GuardStallSetting setting;
    if (const std::optional<int> seconds = ParseGuardStallSeconds(value)) {
        setting.seconds = *seconds;
    } else {
        setting.problem = platform::Problem::Fault(
            QStringLiteral("read the guard's stall setting guard_stall_s"),
            QStringLiteral("'%1' is not a whole number of seconds from 0 to %2; no stall watch")
                .arg(value)
                .arg(kGuardStallMaxS),
            QStringLiteral("set it to whole seconds in [serial] of the settings file, 0 for none"));
    }
    return setting;
}

} // namespace serlynx
