/*
 * Turns operator text into a double by first rebuilding it as a plain C-locale string (one leading
 * '-', digits, at most one '.') and then letting QLocale::c() parse that, so the result never
 * depends on the user's locale.
 */
#include "widgets/NumberEntry.h"

#include <QLocale>
#include <cmath>

std::optional<double> ReadNumberEntry(const QString& text, QChar localeMinus) {
    const QString entry = text.trimmed();
    QString plain;
    plain.reserve(entry.size());
    bool digits = false;
    bool separator = false;
    for (qsizetype i = 0; i < entry.size(); ++i) {
        const QChar c = entry[i];
        if (c >= u'0' && c <= u'9') {
            plain += c;
            digits = true;
        } else if (i == 0 && (c == u'-' || c == QChar(0x2212) || c == localeMinus)) {
            plain += u'-';
        } else if ((c == u'.' || c == u',') && !separator) {
            plain += u'.';
            separator = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses entries such as "-" or "," that passed the loop but hold no digit.
    if (!digits) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString NumberEntryForms() {
    return QStringLiteral("A number, with a point or a comma before its decimals: 12.5 or 12,5");
}
