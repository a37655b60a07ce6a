/*
 * Integrates a run's charge and energy from timestamped readings: Start sets the origin, each
 * AddReading adds the span since the last time with the mean of two neighbouring readings, Finish
 * extends the last reading to the stop once, and RequestSent counts requests still unanswered at
 * the next.
 */
#include "run/Tally.h"

#include <algorithm>

namespace run {

void Tally::Start(std::int64_t atMs) {
    // Only the first call sets the origin.
    if (!lastMs_) lastMs_ = atMs;
}

void Tally::Span(std::int64_t toMs, double milliamps, double deciwatts) {
    // A clock that stood still or a reading stamped before the last adds nothing.
    const std::int64_t dt = lastMs_ ? toMs - *lastMs_ : 0;
    if (dt > 0) {
        milliampMs_ += milliamps * double(dt);
        deciwattMs_ += deciwatts * double(dt);
    }
    // The last time only moves forward, so a reading stamped early cannot lengthen the next span.
    if (!lastMs_ || toMs > *lastMs_) lastMs_ = toMs;
}

void Tally::AddReading(std::int64_t atMs, std::uint16_t milliamps, std::int32_t millivolts,
                       std::uint16_t deciwatts) {
    awaiting_ = false;
    if (finished_) return;
    // E.g. 1000 mA then 2000 mA 500 ms later adds 1500 × 500 = 750000 mA·ms.
    if (haveReading_)
        Span(atMs, (lastMa_ + double(milliamps)) / 2, (lastDw_ + double(deciwatts)) / 2);
    else
        Span(atMs, milliamps, deciwatts); // the first reading holds back to the start
    haveReading_ = true;
    lastMa_ = milliamps;
    lastDw_ = deciwatts;
    ++readings_;
    minMv_ = minMv_ ? std::min(*minMv_, millivolts) : millivolts;
    maxMv_ = maxMv_ ? std::max(*maxMv_, millivolts) : millivolts;
}

void Tally::Finish(std::int64_t atMs) {
    if (finished_) return;
    finished_ = true;
    if (haveReading_) Span(atMs, lastMa_, lastDw_);
}

void Tally::RequestSent() {
    // AddReading clears awaiting_, so only a request with no reply before the next one counts.
    if (awaiting_) ++missed_;
    awaiting_ = true;
}

} // namespace run
