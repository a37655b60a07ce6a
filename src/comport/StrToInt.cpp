/*
 * Parses an integer the way the run time's conversion does. It reads the text character by
 * character into a 64-bit accumulator, so an overflow is caught before the value is narrowed to
 * int. StrToInt turns an empty result into an exception.
 */
#include "comport/StrToInt.h"

#include <cstdint>

namespace {
// Gives the hexadecimal value of any digit, or -1. The caller rejects a digit that is not below
// the base, so "a" fails in decimal.
int DigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}
} // namespace

std::optional<int> TryStrToInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only spaces are skipped, not tabs. A trailing blank fails later as a non-digit.
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    }
    // Reached with no digits left, as for "", "  ", "-" or "$".
    if (i == n) return std::nullopt;
    // Magnitudes up to 2^31 are representable once the sign is applied.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so the accumulator stays well inside 64 bits. "-2147483648"
        // reaches exactly the negative limit and passes, while "2147483648" fails.
        if (value > limit) return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

int StrToInt(const QString& text) {
    if (auto value = TryStrToInt(text)) return *value;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
