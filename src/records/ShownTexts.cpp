/*
 * Turns the texts a log stores into what the records grid shows: a reading gets the locale's
 * decimal separator, a date is read by the DateReader and written again by the MomentFormat, and
 * any other value passes through unchanged. KindOf lets a caller look up a column's kind once and
 * then call Of for each value.
 */
#include "records/ShownTexts.h"

#include "records/LogColumns.h"

namespace records {

ShownTexts::ShownTexts(const QLocale& locale) : locale_(locale), dates_(locale), format_(locale) {}

QString ShownTexts::Reading(const QString& stored) const {
    if (!LoggedNumber(stored, locale_.decimalPoint().front())) return stored;
    // The one character that is not a blank, a sign or a digit is the separator.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored[i];
        // Only the first character that is not a digit, blank or sign is replaced, so " 12.35"
        // becomes " 12,35" under a German locale, while a reading with no such character comes
        // back as stored.
        if (!c.isDigit() && c != u' ' && c != u'-' && c != u'+')
            return QString(stored).replace(i, 1, locale_.decimalPoint());
    }
    return stored;
}

QString ShownTexts::Date(const QString& stored) const {
    const std::optional<LoggedMoment> moment = dates_.Read(stored);
    if (!moment) return stored;
    return format_.Text(*moment);
}

ShownTexts::Kind ShownTexts::KindOf(const QString& fieldName) {
    if (IsReadingField(fieldName)) return Kind::Reading;
    if (IsDateField(fieldName)) return Kind::Date;
    return Kind::AsStored;
}

QVariant ShownTexts::Of(Kind kind, const QVariant& stored) const {
    if (kind == Kind::AsStored || stored.typeId() != QMetaType::QString) return stored;
    return kind == Kind::Reading ? Reading(stored.toString()) : Date(stored.toString());
}

} // namespace records
