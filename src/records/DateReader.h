#pragma once

#include "records/LoggedText.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>

namespace records {

// Reads logged dates in the program's own form and in the short date and long time forms
// locales give (see LoggedDate). What it needs of the hint locale (its month names, its AM and
// PM texts, the order and separator of its short date) is looked up once, so one reader serves
// a whole export.
class DateReader {
public:
    explicit DateReader(const QLocale& hint);

    std::optional<LoggedMoment> Read(QStringView text) const;

private:
    enum class Order { Unknown, DayMonthYear, MonthDayYear, YearMonthDay };
    struct Token {
        bool number = false;
        int value = 0;
        int digits = 0;
        QString word;
        QChar separatorAfter; // the first visible separator after it
    };

    static QList<Token> Tokens(QStringView text);
    int MonthNamed(const QString& word) const;
    // +1 PM, -1 AM, 0 neither, for the words of a time.
    int Meridiem(const QList<Token>& words) const;
    Order OrderOf(const Token& a, const Token& b, bool meridiem) const;

    QList<QString> monthNames_[12];
    QString am_;
    QString pm_;
    Order hintOrder_ = Order::Unknown;
    QChar hintSeparator_;
};

} // namespace records
