/*
 * Turns spans typed on the command line into milliseconds, and milliseconds into clock text.
 * ParseDuration reads the text as parts of ASCII digits followed by a unit, adding each part to a
 * total that must stay within 100 days.
 */
#include "cli/Duration.h"

namespace cli {

namespace {
// 100 days in milliseconds (8,640,000,000). The number is checked against it digit by digit, so no
// number can overflow.
constexpr std::int64_t kLongestMs = 100LL * 24 * 3'600'000;

// Milliseconds per unit, and the unit's rank, which must fall from part to part.
struct Unit {
    QStringView name;
    std::int64_t ms;
};
// Units are tried as prefixes in this order, so "ms" must come before "m". Otherwise "500ms" would
// match "m" and then fail on the "s" that is left.
constexpr Unit kUnits[] = {{u"h", 3'600'000}, {u"ms", 1}, {u"m", 60'000}, {u"s", 1000}};
int Rank(std::int64_t ms) {
    return ms == 3'600'000 ? 0 : ms == 60'000 ? 1 : ms == 1000 ? 2 : 3;
}
} // namespace

std::optional<std::chrono::milliseconds> ParseDuration(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    std::int64_t total = 0;
    int lastRank = -1;
    qsizetype i = 0;
    while (i < t.size()) {
        const qsizetype digitsStart = i;
        std::int64_t number = 0;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
            number = number * 10 + (t[i].unicode() - '0');
            if (number > kLongestMs) return std::nullopt;
            ++i;
        }
        if (i == digitsStart) return std::nullopt;
        // Only a text that is a number and nothing else counts as seconds. "1h30" reaches its end
        // after a unit, finds no unit for the 30, and fails.
        if (i == t.size() && lastRank < 0) { // a bare number: seconds
            total = number * 1000;
            break;
        }
        const Unit* unit = nullptr;
        for (const Unit& u : kUnits) {
            if (QStringView(t).mid(i).startsWith(u.name)) {
                unit = &u;
                break;
            }
        }
        if (unit == nullptr) return std::nullopt;
        const int rank = Rank(unit->ms);
        // Each unit must rank below the one before it. "1h30m" gives 5,400,000, while "30m1h" and
        // "1m2m" fail.
        if (rank <= lastRank) return std::nullopt;
        lastRank = rank;
        i += unit->name.size();
        total += number * unit->ms;
        if (total > kLongestMs) return std::nullopt;
    }
    if (total <= 0 || total > kLongestMs) return std::nullopt;
    return std::chrono::milliseconds(total);
}

QString ElapsedText(std::chrono::milliseconds elapsed) {
    // Negative spans show as 00:00:00, and the hours are never wrapped.
    const std::int64_t s = std::max<std::int64_t>(0, elapsed.count()) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace cli
