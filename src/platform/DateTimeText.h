#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {

// The locale's short date, a blank and its long time without any time-zone part; the blank
// and the time are left out when the time is exactly 00:00:00.
QString DateTimeText(const QDateTime& moment, const QLocale& locale = QLocale::system());

} // namespace platform
