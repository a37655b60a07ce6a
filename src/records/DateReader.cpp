/*
 * Turns a logged date-and-time text into a LoggedMoment. The constructor collects, once, the
 * folded month names of US English and the hint locale, the hint's AM and PM texts, and the order
 * and separator of its numeric short date. Read tries OwnFormDate on short all-ASCII text.
 * Otherwise it tokenizes the text, takes the date from a month name or from three numbers ordered
 * by OrderOf, and reads the remaining numbers as the time.
 */
#include "records/DateReader.h"

namespace records {

namespace {

// Letters only, lower case: "A.M." and "a.m." both become "am" once split at the dots.
QString Folded(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (c.isLetter()) out += c.toLower();
    return out;
}

// Two digits always give 2000 to 2099, so "26" is 2026. One or three digits give -1.
int YearOf(const int value, const int digits) {
    if (digits == 2) return 2000 + value;
    if (digits == 4) return value;
    return -1;
}

} // namespace

DateReader::DateReader(const QLocale& hint) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (int m = 1; m <= 12; ++m) {
        // Both locales and both name forms feed each month, so an English "Dec" is read whatever
        // the hint.
        for (const QLocale& l : {english, hint}) {
            for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
                for (const QString& name :
                     {l.monthName(m, format), l.standaloneMonthName(m, format)}) {
                    const QString folded = Folded(name);
                    if (!folded.isEmpty() && !monthNames_[m - 1].contains(folded))
                        monthNames_[m - 1] << folded;
                }
            }
        }
    }
    am_ = Folded(hint.amText());
    pm_ = Folded(hint.pmText());

    // The order and the separator of the hint's numeric short date ("dd.MM.yy", "M/d/yy").
    const QString format = hint.dateFormat(QLocale::ShortFormat);
    // A format that writes the month by name gives no numeric order, so hintOrder_ stays Unknown
    // and hintSeparator_ stays null.
    if (!format.contains(QStringLiteral("MMM"))) {
        const qsizetype d = format.indexOf(u'd');
        const qsizetype m = format.indexOf(u'M');
        const qsizetype y = format.indexOf(u'y');
        if (d >= 0 && m >= 0 && y >= 0) {
            // Worked: "dd.MM.yy" has d before M, so DayMonthYear. "M/d/yy" has M before d, so
            // MonthDayYear. "yyyy-MM-dd" has y, M and d rising, so YearMonthDay.
            if (y < m && m < d)
                hintOrder_ = Order::YearMonthDay;
            else if (m < d)
                hintOrder_ = Order::MonthDayYear;
            else
                hintOrder_ = Order::DayMonthYear;
        }
        // The quote is skipped because Qt formats quote literal text with it. The first other
        // mark, such as "." in "dd.MM.yy", becomes the separator.
        for (const QChar c : format)
            if (!c.isLetter() && !c.isSpace() && c.category() != QChar::Other_Format &&
                c != u'\'') {
                hintSeparator_ = c;
                break;
            }
    }
}

QList<DateReader::Token> DateReader::Tokens(QStringView text) {
    QList<Token> tokens;
    bool inToken = false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Format) continue; // direction marks
        if (c.isDigit()) {
            if (!inToken || !tokens.last().number) {
                tokens.append(Token{true, 0, 0, {}, {}});
                inToken = true;
            }
            Token& t = tokens.last();
            // Only the first six digits enter value, keeping it within int, while digits counts
            // them all so Read can reject runs over four.
            if (++t.digits <= 6) t.value = t.value * 10 + c.digitValue();
        } else if (c.isLetter()) {
            if (!inToken || tokens.last().number) {
                tokens.append(Token{false, 0, 0, {}, {}});
                inToken = true;
            }
            tokens.last().word += c.toLower();
        } else {
            inToken = false;
            // Spaces close a token but are not recorded, so in "13 / 12" the 13 gets '/' as its
            // separator.
            if (!tokens.isEmpty() && tokens.last().separatorAfter.isNull() && !c.isSpace())
                tokens.last().separatorAfter = c;
        }
    }
    return tokens;
}

int DateReader::MonthNamed(const QString& word) const {
    for (int m = 0; m < 12; ++m)
        if (monthNames_[m].contains(word)) return m + 1;
    return 0;
}

int DateReader::Meridiem(const QList<Token>& words) const {
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString word = words[i].word;
        // "A.M." comes as the words "a" and "m".
        if ((word == u"a" || word == u"p") && i + 1 < words.size() && words[i + 1].word == u"m")
            word += u'm';
        if (word == u"am" || (!am_.isEmpty() && word == am_)) return -1;
        if (word == u"pm" || (!pm_.isEmpty() && word == pm_)) return +1;
    }
    return 0;
}

DateReader::Order DateReader::OrderOf(const Token& a, const Token& b, bool meridiem) const {
    if (a.digits == 4) return Order::YearMonthDay;
    // The hint counts only when the first number is followed by the hint's own separator, so
    // "13/12/26" under "dd.MM.yy" ignores it.
    const bool hintApplies = hintOrder_ != Order::Unknown && !hintSeparator_.isNull() &&
                             a.separatorAfter == hintSeparator_;
    // A two-digit year first is told only by a locale that writes it so.
    if (hintApplies && hintOrder_ == Order::YearMonthDay) return Order::YearMonthDay;
    // A value over 12 cannot be a month, so "13/12/26" is day first and "12/13/26" is month first.
    if (a.value > 12 && b.value <= 12) return Order::DayMonthYear;
    if (b.value > 12 && a.value <= 12) return Order::MonthDayYear;
    if (hintApplies) return hintOrder_;
    // With no deciding value or hint, a slash plus AM or PM reads month first, so "03/04/26 5:00
    // PM" is 4 March. Anything else is day first.
    if (a.separatorAfter == u'/' && meridiem) return Order::MonthDayYear;
    return Order::DayMonthYear;
}

std::optional<LoggedMoment> DateReader::Read(QStringView text) const {
    // The program's own form first, straight from the code units when they are all ASCII.
    char ascii[32];
    if (text.size() <= qsizetype(sizeof ascii)) {
        qsizetype n = 0;
        for (; n < text.size() && text[n].unicode() < 0x80; ++n)
            ascii[n] = char(text[n].unicode());
        if (n == text.size())
            if (const auto own = OwnFormDate(std::string_view(ascii, size_t(n)))) return own;
    }

    QList<Token> numbers;
    QList<Token> words;
    int month = 0;
    for (const Token& t : Tokens(text)) {
        if (t.number) {
            // Any number longer than four digits rejects the whole text.
            if (t.digits > 4) return std::nullopt;
            numbers << t;
        } else if (const int named = month == 0 && numbers.size() < 3 ? MonthNamed(t.word) : 0) {
            month = named;
        } else {
            words << t;
        }
    }
    LoggedMoment m;
    qsizetype timeFrom = 0;
    if (month != 0) {
        // "13 Dec 2026", "Dec 13, 2026": a day and a year around the month's name.
        if (numbers.size() < 2) return std::nullopt;
        // Worked: "Dec 13, 2026" gives numbers 13 and 2026, so day 13 and year 2026. "2026 Dec 13"
        // puts the four-digit year first.
        const bool yearFirst = numbers[0].digits == 4;
        const Token& year = numbers[yearFirst ? 0 : 1];
        m.day = numbers[yearFirst ? 1 : 0].value;
        m.month = month;
        m.year = YearOf(year.value, year.digits);
        timeFrom = 2;
    } else {
        if (numbers.size() < 3) return std::nullopt;
        const Token& a = numbers[0];
        const Token& b = numbers[1];
        const Token& c = numbers[2];
        switch (OrderOf(a, b, Meridiem(words) != 0)) {
        case Order::YearMonthDay:
            m = {YearOf(a.value, a.digits), b.value, c.value, 0, 0, 0};
            break;
        case Order::MonthDayYear:
            m = {YearOf(c.value, c.digits), a.value, b.value, 0, 0, 0};
            break;
        case Order::DayMonthYear:
        case Order::Unknown:
            m = {YearOf(c.value, c.digits), b.value, a.value, 0, 0, 0};
            break;
        }
        timeFrom = 3;
    }
    if (!QDate::isValid(m.year, m.month, m.day)) return std::nullopt;

    // After the date, no numbers give midnight, two give hours and minutes, and three add seconds.
    // One, or more than three, rejects the text.
    const qsizetype timeParts = numbers.size() - timeFrom;
    if (timeParts == 1 || timeParts > 3) return std::nullopt;
    if (timeParts >= 2) {
        m.hour = numbers[timeFrom].value;
        m.minute = numbers[timeFrom + 1].value;
        m.second = timeParts == 3 ? numbers[timeFrom + 2].value : 0;
        if (const int meridiem = Meridiem(words)) {
            if (m.hour < 1 || m.hour > 12) return std::nullopt;
            // Worked: 12 AM gives 0, 12 PM gives 12, and 5 PM gives 17.
            m.hour = m.hour % 12 + (meridiem > 0 ? 12 : 0);
        }
        if (m.hour > 23 || m.minute > 59 || m.second > 59) return std::nullopt;
    }
    return m;
}

} // namespace records
