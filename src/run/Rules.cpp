/*
 * Works out poll-timing limits from the line settings, the voltage minimum in whole millivolts,
 * the protection's elapsed product, the run clock's parts, and the operator's logging state and
 * note.
 */
#include "run/Rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace run {

int PollFloorMs(const serlynx::LineSettings& line) {
    constexpr std::int64_t RequestAndReplyChars = 2 * 26;
    // With 8 data bits, no parity and one stop bit, a character is 10 bits; at 9600 baud, 52
    // characters take 520000/9600 ms, rounded up to 55 ms, before the silence gap is added.
    const std::int64_t bits = 1 + static_cast<int>(line.dataBits) +
                              (line.parity == QSerialPort::NoParity ? 0 : 1) +
                              (line.stopBits == QSerialPort::TwoStop ? 2 : 1);
    // A baud of 0 or below is read as 1, so the division never faults.
    const std::int64_t baud = std::max<std::int64_t>(1, line.baud);
    const std::int64_t lineMs = (RequestAndReplyChars * bits * 1000 + baud - 1) / baud;
    return static_cast<int>(std::min<std::int64_t>(INT_MAX, lineMs + serlynx::SilenceGapMs(line)));
}

int EffectivePollInterval(int requestedMs, const serlynx::LineSettings& line) {
    return std::max(requestedMs, PollFloorMs(line));
}

std::int64_t MinimumMillivolts(double minimumVolts) {
    if (std::isnan(minimumVolts)) return std::numeric_limits<std::int64_t>::min();
    // Far beyond any 32-bit reading either way, and safe to convert.
    constexpr double Bound = 1e15;
    const double millivolts = std::clamp(minimumVolts * 1000.0, -Bound, Bound);
    return std::llround(millivolts);
}

std::int64_t ProtectElapsedMs(std::int32_t count, int intervalMs) {
    return std::int64_t(count) * intervalMs;
}

ClockParts ElapsedClockParts(std::int64_t elapsedMs) {
    constexpr std::int64_t Day = 86'400'000;
    std::int64_t ms = elapsedMs < 0 ? -elapsedMs : elapsedMs;
    // 90061000 ms is one day plus 1 h 1 min 1 s, and shows as 1, 1, 1.
    ms %= Day;
    return {static_cast<int>(ms / 3'600'000), static_cast<int>((ms / 60'000) % 60),
            static_cast<int>((ms % 60'000) / 1000)};
}

LoggingState LoggingStateFor(bool lastWritten, const QString& problem, std::size_t waiting,
                             qint64 longestWaitMs) {
    if (!lastWritten) return {false, problem, waiting};
    // Waiting readings stay unmentioned until the oldest has waited longer than WaitNoteMs, so a
    // brief lock yields the default state of logging with no reason.
    if (waiting == 0 || longestWaitMs <= WaitNoteMs) return {};
    return {false,
            problem.isEmpty() ? QStringLiteral("readings wait to be written")
                              : QStringLiteral("readings wait to be written: %1").arg(problem),
            waiting};
}

QString LoggingNote(const LoggingState& state) {
    if (state.logging || state.waiting == 0) return state.why;
    QString note = state.why;
    if (!note.startsWith(QStringLiteral("readings wait")))
        return QStringLiteral("%1 (%2 waiting)").arg(note).arg(state.waiting);
    // With 12 waiting, "readings wait to be written: the disk is full" becomes "12 readings wait
    // to be written: the disk is full".
    note.remove(0, QStringLiteral("readings wait").size());
    return (state.waiting == 1 ? QStringLiteral("1 reading waits")
                               : QStringLiteral("%1 readings wait").arg(state.waiting)) +
           note;
}

} // namespace run
