#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace cli {

// A span of time as typed on the command line: one or more <whole number><unit> parts with the
// units h, m, s and ms, largest first ("90m", "24h", "1h30m", "2m30s", "500ms"); a number
// alone counts seconds. Nothing for anything else, for zero and for spans beyond 100 days.
std::optional<std::chrono::milliseconds> ParseDuration(const QString& text);

// "HH:MM:SS" with as many hours as it takes (a day-long run shows 24:00:00, not 00:00:00).
QString ElapsedText(std::chrono::milliseconds elapsed);

} // namespace cli
