#include "platform/DateTimeText.h"

namespace platform {
namespace {
// Long time formats often end in a time-zone field ("t"); the logged text has none. Quoted
// literals are kept as they are.
QString WithoutZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.trimmed();
}
} // namespace

QString DateTimeText(const QDateTime& moment, const QLocale& locale) {
    const QString date = locale.toString(moment.date(), QLocale::ShortFormat);
    const QTime time = moment.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return date;
    return date + u' ' + locale.toString(time, WithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

} // namespace platform
