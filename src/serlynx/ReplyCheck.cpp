/*
 * Reads the reply-check switch through platform::ReadSetting, with "on" as the default. ParseOnOff
 * trims and lowercases the value before matching it against the accepted words.
 */
#include "serlynx/ReplyCheck.h"

#include "platform/Settings.h"

namespace serlynx {

std::optional<bool> ParseOnOff(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"on" || t == u"true" || t == u"yes" || t == u"1") return true;
    if (t == u"off" || t == u"false" || t == u"no" || t == u"0") return false;
    return std::nullopt;
}

ReplyCheckSetting ReadReplyCheckSetting() {
    const QString value = platform::ReadSetting(QString::fromLatin1(kReplyCheckKey), kReplyCheckEnv,
                                                QStringLiteral("on"));
    ReplyCheckSetting setting;
    if (const std::optional<bool> on = ParseOnOff(value)) {
        setting.on = *on;
    } else {
        setting.problem = platform::Problem::Fault(
            QStringLiteral("read the reply check setting"),
            QStringLiteral("'%1' is neither on nor off; replies are checked").arg(value),
            QStringLiteral("set %1 or check-replies in [serial] of the settings file to on or off")
                .arg(QString::fromLatin1(kReplyCheckEnv)));
    }
    return setting;
}

} // namespace serlynx
