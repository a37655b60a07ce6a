#include "widgets/DecimalRound.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace Decimal {

double Round(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) return value;
    decimals = std::clamp(decimals, 0, 15);
    // Large enough for the fixed form of the smallest subnormal (about 330 characters).
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc()) return value;
    const std::string text(buffer, end);
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos || text.size() - dot - 1 <= static_cast<std::size_t>(decimals))
        return value;

    // The kept digits without the point, incremented in place when the next digit is 5 or more.
    std::string digits = text.substr(0, dot) + text.substr(dot + 1, decimals);
    if (text[dot + 1 + decimals] >= '5') {
        auto it = digits.rbegin();
        for (; it != digits.rend() && *it == '9'; ++it)
            *it = '0';
        if (it == digits.rend()) {
            digits.insert(digits.begin(), '1');
        } else {
            ++*it;
        }
    }
    if (decimals > 0) digits.insert(digits.size() - decimals, 1, '.');
    double magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    return value < 0 ? -magnitude : magnitude;
}

} // namespace Decimal
