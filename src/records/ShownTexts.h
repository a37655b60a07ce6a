#pragma once

#include "records/DateReader.h"
#include "records/MomentFormat.h"

#include <QLocale>
#include <QString>
#include <QVariant>

namespace records {

// What the records grid shows for the values a log stores, in the user's locale: a reading
// with the locale's decimal separator and its blanks kept (" 12,35" in German), a date in the
// locale's short date and long time. A text that does not read back is shown as it is stored,
// and so is every other value.
class ShownTexts {
public:
    explicit ShownTexts(const QLocale& locale = QLocale());

    // What a field's values are shown as; looked up once per column.
    enum class Kind { AsStored, Reading, Date };
    static Kind KindOf(const QString& fieldName);

    QString Reading(const QString& stored) const;
    QString Date(const QString& stored) const;
    // By the kind of the field a value comes from: the readings and the date as above.
    QVariant Of(Kind kind, const QVariant& stored) const;
    QVariant Of(const QString& fieldName, const QVariant& stored) const {
        return Of(KindOf(fieldName), stored);
    }

private:
    QLocale locale_;
    DateReader dates_;
    MomentFormat format_;
};

} // namespace records
