#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {

// The locale's short date, a blank and its long time without any time-zone part; the blank
// and the time are left out when the time is exactly 00:00:00. A log's rows are dated in the C
// locale's form ("13 Dec 2026 09:24:06") whatever the desktop's locale, since logs move between
// machines and their readers must not guess the form.
QString DateTimeText(const QDateTime& moment, const QLocale& locale = QLocale::c());

} // namespace platform
