/*
 * Reads logged readings and dates back into numbers and moments, and writes moments out as
 * spreadsheet serials or as ISO text with the local UTC offset. ReadNumber serves both
 * LoggedNumber overloads. AppendShortestReading and OwnFormDate work on the stored UTF-8 bytes
 * directly, while LoggedDate hands every form to DateReader. LocalOffsets keeps the offset of the
 * last hour it looked up, so one object reused over rows in time order saves zone lookups;
 * IsoWithOffset builds a fresh one for each call.
 */
#include "records/LoggedText.h"

#include "records/DateReader.h"

#include <charconv>

namespace records {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// With up to 15 digits the mantissa stays below 10^15, which is under 2^53, so it converts to
// double exactly. Decimals never exceed digits, which keeps the kPowersOfTen index within its 16
// entries.
constexpr int kExactDigits = 15;

bool IsSeparator(char16_t c, char16_t localePoint) {
    return c == u'.' || c == u',' || c == u'\u066B' || c == localePoint;
}

// The shared rule of both LoggedNumber forms, over code units of either width.
template <typename Unit>
std::optional<double> ReadNumber(const Unit* text, size_t size, char16_t localePoint) {
    // Trace for " -12,5": the blank is skipped and the sign read, the mantissa becomes 125 with 1
    // decimal, and 125 / 10 gives 12.5, negated to -12.5.
    size_t at = 0;
    while (at < size && text[at] == Unit(' '))
        ++at;
    bool negative = false;
    if (at < size && (text[at] == Unit('-') || text[at] == Unit('+'))) {
        negative = text[at] == Unit('-');
        ++at;
    }
    const size_t first = at;
    quint64 mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; at < size; ++at) {
        const char16_t c = char16_t(text[at]);
        if (c >= u'0' && c <= u'9') {
            // Past 19 digits the mantissa stops growing, so quint64 cannot overflow; such texts
            // take the slower path below, which does not use it.
            if (digits < 19) mantissa = mantissa * 10 + (c - u'0');
            ++digits;
            if (point) ++decimals;
        } else if (!point && IsSeparator(c, localePoint)) {
            point = true;
        } else {
            // A second separator, a trailing blank or any other character rejects the whole text.
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double value = 0;
    if (digits <= kExactDigits) {
        // Both operands are exact, and one correctly rounded division gives the double nearest
        // to the decimal text, as a full parse would.
        value = double(mantissa) / kPowersOfTen[decimals];
    } else {
        // Rebuilds the text from its first digit with the separator written as '.', because
        // from_chars reads only that form; the sign is left off and applied at the end.
        std::string plain;
        for (size_t i = first; i < size; ++i)
            plain += text[i] >= Unit('0') && text[i] <= Unit('9') ? char(text[i]) : '.';
        const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        // Rejects a value from_chars could not represent, or a parse that stopped short of the
        // end.
        if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    }
    return negative ? -value : value;
}

// Two ASCII digits as 0 to 99, or -1 if either is not a digit; callers make sure both characters
// exist.
int Digits2(const char* at) {
    if (at[0] < '0' || at[0] > '9' || at[1] < '0' || at[1] > '9') return -1;
    return (at[0] - '0') * 10 + (at[1] - '0');
}

int MonthOfEnglish(const char* at) {
    static const char names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m)
        if (at[0] == names[3 * m] && at[1] == names[3 * m + 1] && at[2] == names[3 * m + 2])
            return m + 1;
    return 0;
}

} // namespace

std::optional<double> LoggedNumber(QStringView text, QChar localePoint) {
    return ReadNumber(text.utf16(), size_t(text.size()), localePoint.unicode());
}

std::optional<double> LoggedNumber(std::string_view utf8) {
    return ReadNumber(utf8.data(), utf8.size(), u'.');
}

bool AppendShortestReading(std::string& out, std::string_view s) {
    size_t at = 0;
    while (at < s.size() && s[at] == ' ')
        ++at;
    const bool negative = at < s.size() && s[at] == '-';
    if (at < s.size() && (s[at] == '-' || s[at] == '+')) ++at;
    const size_t whole = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9')
        ++at;
    const size_t wholeEnd = at;
    size_t fraction = at;
    size_t fractionEnd = at;
    if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
        fraction = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            ++at;
        fractionEnd = at;
    }
    const size_t digits = (wholeEnd - whole) + (fractionEnd - fraction);
    // Rejects trailing text, a text with no digits, or more digits than the exact range holds.
    // Nothing has been appended yet, so out stays unchanged.
    if (at != s.size() || digits == 0 || digits > size_t(kExactDigits)) return false;
    size_t first = whole;
    // Trace " 12.50": the leading zeros of the whole part and the trailing zeros of the fraction
    // are dropped, leaving "12" and "5", which are written as "12.5". An all-zero whole part
    // writes "0".
    while (first < wholeEnd && s[first] == '0')
        ++first;
    while (fractionEnd > fraction && s[fractionEnd - 1] == '0')
        --fractionEnd;
    // The sign is kept even for zero, so " -0.00" gives "-0".
    if (negative) out += '-';
    if (first == wholeEnd)
        out += '0';
    else
        out.append(s.data() + first, wholeEnd - first);
    if (fractionEnd > fraction) {
        out += '.';
        out.append(s.data() + fraction, fractionEnd - fraction);
    }
    return true;
}

std::optional<LoggedMoment> OwnFormDate(std::string_view s) {
    // "d MMM yyyy" or "dd MMM yyyy", then " HH:mm:ss" unless the time is midnight.
    size_t at = 0;
    int day = 0;
    while (at < s.size() && at < 2 && s[at] >= '0' && s[at] <= '9')
        day = day * 10 + (s[at++] - '0');
    // Trace "13 Dec 2026 09:24:06": the day 13 ends at 2, blanks sit at 2 and 6, and "Dec" at 3
    // gives month 12. The year is read from 7 as 20 and 26, and the nine characters left hold the
    // time.
    if (at == 0 || s.size() < at + 9 || s[at] != ' ' || s[at + 4] != ' ') return std::nullopt;
    const int month = MonthOfEnglish(s.data() + at + 1);
    if (month == 0) return std::nullopt;
    at += 5;
    const int century = Digits2(s.data() + at);
    const int years = Digits2(s.data() + at + 2);
    if (century < 0 || years < 0) return std::nullopt;
    at += 4;
    LoggedMoment m{century * 100 + years, month, day, 0, 0, 0};
    // Anything after the year must be exactly " HH:mm:ss"; a written-out midnight is accepted too.
    if (at != s.size()) {
        if (s.size() != at + 9 || s[at] != ' ' || s[at + 3] != ':' || s[at + 6] != ':')
            return std::nullopt;
        m.hour = Digits2(s.data() + at + 1);
        m.minute = Digits2(s.data() + at + 4);
        m.second = Digits2(s.data() + at + 7);
        if (m.hour < 0 || m.hour > 23 || m.minute < 0 || m.minute > 59 || m.second < 0 ||
            m.second > 59)
            return std::nullopt;
    }
    // Catches days the month lacks, such as 31 February.
    if (!QDate::isValid(m.year, m.month, m.day)) return std::nullopt;
    return m;
}

std::optional<LoggedMoment> LoggedDate(QStringView text, const QLocale& hint) {
    return DateReader(hint).Read(text);
}

double SheetSerial(const LoggedMoment& moment) {
    // 1899-12-30 is day 0 of the spreadsheet's calendar (as it counts from 1900 with its
    // phantom 29 February, for every date from March 1900 on).
    constexpr qint64 kDayZero = 2415019;
    // Example: 1 March 1900 at 12:00:00 is 61 days after day zero, which gives 61.5.
    const qint64 days = QDate(moment.year, moment.month, moment.day).toJulianDay() - kDayZero;
    const int seconds = moment.hour * 3600 + moment.minute * 60 + moment.second;
    return double(days) + seconds / 86400.0;
}

QString IsoWithOffset(const LoggedMoment& moment) {
    LocalOffsets offsets;
    std::string out;
    offsets.AppendIso(moment, out);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

int LocalOffsets::OffsetAt(const LoggedMoment& moment) {
    const QDate date = moment.Date();
    const qint64 key = date.toJulianDay() * 24 + moment.hour;
    // A cached entry is used only for a uniform hour. An hour with a clock change recomputes its
    // ends and then looks up the exact time.
    if (key == hourKey_ && hourUniform_) return hourOffset_;
    // Clocks change on the hour almost everywhere; an hour whose two ends agree has one offset
    // throughout, and the rows of that hour need no lookup of their own.
    const int start = QDateTime(date, QTime(moment.hour, 0, 0), Qt::LocalTime).offsetFromUtc();
    const int end = QDateTime(date, QTime(moment.hour, 59, 59), Qt::LocalTime).offsetFromUtc();
    hourKey_ = key;
    hourUniform_ = start == end;
    hourOffset_ = start;
    if (hourUniform_) return start;
    return QDateTime(date, moment.Time(), Qt::LocalTime).offsetFromUtc();
}

void LocalOffsets::AppendIso(const LoggedMoment& moment, std::string& out) {
    const int offset = OffsetAt(moment);
    const int absolute = offset < 0 ? -offset : offset;
    // "yyyy-MM-ddTHH:mm:ss+hh:mm"
    char text[] = "0000-00-00T00:00:00+00:00";
    // Writes the last two decimal digits of value at position at; the year takes two calls, so
    // 2026 is written as 20 and 26.
    auto put = [&text](int at, int value) {
        text[at] = char('0' + value / 10 % 10);
        text[at + 1] = char('0' + value % 10);
    };
    put(0, moment.year / 100);
    put(2, moment.year % 100);
    put(5, moment.month);
    put(8, moment.day);
    put(11, moment.hour);
    put(14, moment.minute);
    put(17, moment.second);
    text[19] = offset < 0 ? '-' : '+';
    // Example: an offset of -16200 seconds writes "-04:30", and zero writes "+00:00".
    put(20, absolute / 3600);
    put(23, absolute / 60 % 60);
    out.append(text, sizeof text - 1);
}

} // namespace records
