/*
 * Formats a logged moment in a locale's short date and long time, leaving out the zone field, and
 * leaving out the time at midnight. The constructor tokenizes both patterns once with Parse and
 * keeps the locale's month names; Text then walks the tokens through Append. When the locale's
 * zero digit is not ASCII '0', or a pattern holds a field Parse does not write, date_ or time_
 * stays empty. Text then hands the whole moment to platform::DateTimeText instead.
 */
#include "records/MomentFormat.h"

#include "platform/DateTimeText.h"

namespace records {

namespace {

// The long time pattern without its zone field, as platform::DateTimeText uses it.
QString WithoutZone(const QString& pattern) {
    // Drops every unquoted 't' and trims what is left, so "HH:mm:ss t" becomes "HH:mm:ss"; a 't'
    // inside quotes is kept.
    QString out;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.trimmed();
}

void AppendNumber(QString& out, int value, int width) {
    // Pads with a single zero for width two, so day 5 gives "05" for "dd" and "5" for "d".
    if (width >= 2 && value < 10) out += u'0';
    out += QString::number(value);
}

} // namespace

MomentFormat::MomentFormat(const QLocale& locale)
    : locale_(locale), timePattern_(WithoutZone(locale.timeFormat(QLocale::LongFormat))) {
    // Digits of the locale's own script are left to QLocale.
    if (locale.zeroDigit() == QStringLiteral("0")) {
        date_ = Parse(locale.dateFormat(QLocale::ShortFormat));
        time_ = Parse(timePattern_);
    }
    for (int m = 1; m <= 12; ++m) {
        shortMonths_ << locale.monthName(m, QLocale::ShortFormat);
        longMonths_ << locale.monthName(m, QLocale::LongFormat);
    }
}

std::optional<QList<MomentFormat::Token>> MomentFormat::Parse(const QString& pattern) {
    QList<Token> tokens;
    // Merges adjacent literal text into one token.
    auto literal = [&tokens](const QString& text) {
        if (!tokens.isEmpty() && tokens.last().kind == Token::Literal)
            tokens.last().literal += text;
        else
            tokens.append(Token{Token::Literal, 1, false, text});
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            // An unclosed quote makes the whole pattern unusable.
            if (end < 0) return std::nullopt;
            // '' is a quote of its own.
            literal(end == i + 1 ? QStringLiteral("'") : pattern.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        // Counts a run of the same letter, so "MMM" becomes one token of width 3.
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        const int n = int(run);
        Token t;
        switch (c.unicode()) {
        case u'd':
            if (n > 2) return std::nullopt; // day names
            t = {Token::Day, n};
            break;
        case u'M':
            if (n > 4) return std::nullopt;
            // Three letters give the short month name and four the long one.
            t = {n >= 3 ? Token::MonthName : Token::Month, n};
            break;
        case u'y':
            if (n != 2 && n != 4) return std::nullopt;
            t = {Token::Year, n};
            break;
        case u'H':
            if (n > 2) return std::nullopt;
            t = {Token::Hour24, n};
            break;
        case u'h':
            if (n > 2) return std::nullopt;
            t = {Token::Hour12, n};
            break;
        case u'm':
            if (n > 2) return std::nullopt;
            t = {Token::Minute, n};
            break;
        case u's':
            if (n > 2) return std::nullopt;
            t = {Token::Second, n};
            break;
        case u'A':
        case u'a':
            // "AP"/"A" and "ap"/"a"; a lone 'p' is a letter of its own.
            if (n > 1) return std::nullopt;
            t = {Token::Meridiem, 1, c == u'A'};
            // Takes a following 'P' or 'p' of the same case into the token, so "AP" and "ap" are
            // one meridiem field.
            if (i + 1 < pattern.size() &&
                pattern[i + 1] == (c == u'A' ? QLatin1Char('P') : QLatin1Char('p')))
                run = 2;
            break;
        default:
            // Any other run that is not a letter is copied as literal text.
            if (c.isLetter()) return std::nullopt; // a field this does not write
            literal(pattern.mid(i, run));
            i += run;
            continue;
        }
        tokens.append(t);
        i += run;
    }
    return tokens;
}

void MomentFormat::Append(QString& out, const QList<Token>& tokens, const LoggedMoment& m) const {
    for (const Token& t : tokens) {
        switch (t.kind) {
        case Token::Literal:
            out += t.literal;
            break;
        case Token::Day:
            AppendNumber(out, m.day, t.width);
            break;
        case Token::Month:
            AppendNumber(out, m.month, t.width);
            break;
        case Token::MonthName:
            // QList::value gives an empty string for a month outside 1 to 12.
            out += (t.width == 3 ? shortMonths_ : longMonths_).value(m.month - 1);
            break;
        case Token::Year:
            if (t.width == 2)
                AppendNumber(out, m.year % 100, 2);
            else
                out += QString::number(m.year).rightJustified(4, u'0');
            break;
        case Token::Hour24:
            AppendNumber(out, m.hour, t.width);
            break;
        case Token::Hour12:
            // Hour 0 shows as 12, and hour 13 shows as 1.
            AppendNumber(out, m.hour % 12 == 0 ? 12 : m.hour % 12, t.width);
            break;
        case Token::Minute:
            AppendNumber(out, m.minute, t.width);
            break;
        case Token::Second:
            AppendNumber(out, m.second, t.width);
            break;
        case Token::Meridiem: {
            // Hours 0 to 11 take the AM text; the token's case decides upper or lower.
            const QString text = m.hour < 12 ? locale_.amText() : locale_.pmText();
            out += t.upper ? text.toUpper() : text.toLower();
            break;
        }
        }
    }
}

QString MomentFormat::Text(const LoggedMoment& moment) const {
    // If either pattern is empty, the locale's own formatting is used for both date and time.
    if (!date_ || !time_)
        return platform::DateTimeText(QDateTime(moment.Date(), moment.Time()), locale_);
    QString out;
    out.reserve(24);
    Append(out, *date_, moment);
    // Midnight is written as the date alone, following the logged form that leaves out a midnight
    // time.
    if (moment.hour == 0 && moment.minute == 0 && moment.second == 0) return out;
    out += u' ';
    Append(out, *time_, moment);
    return out;
}

} // namespace records
