#pragma once

#include "records/LoggedText.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace records {

// A locale's short date and long time (without its zone), as platform::DateTimeText writes a
// moment, with the patterns read once instead of at every call: the records grid and its find
// show a date for every row they look at. Gives the same text as DateTimeText for every locale;
// patterns this does not know, and locales with digits of their own, are handed to QLocale.
class MomentFormat {
public:
    explicit MomentFormat(const QLocale& locale);

    QString Text(const LoggedMoment& moment) const;

private:
    struct Token {
        enum Kind {
            Literal,
            Day,
            Month,
            MonthName,
            Year,
            Hour24,
            Hour12,
            Minute,
            Second,
            Meridiem
        };
        Kind kind = Literal;
        int width = 1; // digits (2: padded), or for names 3 short / 4 long
        bool upper = false;
        QString literal;
    };
    // Nothing when the pattern holds a field this does not write.
    static std::optional<QList<Token>> Parse(const QString& pattern);
    void Append(QString& out, const QList<Token>& tokens, const LoggedMoment& m) const;

    QLocale locale_;
    QString timePattern_;
    std::optional<QList<Token>> date_;
    std::optional<QList<Token>> time_;
    QStringList shortMonths_;
    QStringList longMonths_;
};

} // namespace records
