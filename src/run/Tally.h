#pragma once

#include <cstdint>
#include <optional>

namespace run {

// What a run adds up from its readings: the charge and energy drawn, the number of readings and
// of requests left unanswered, and the lowest and highest voltage.
//
// Charge and energy are integrated over a monotonic clock from the decoded fields (milliamps
// and tenths of a watt), not from the rounded texts. Between two readings the trapezoid over
// the time that really passed is taken, so a missed reply leaves a longer step that is counted
// once. Before the first reading, from Start() on, and after the last one, up to Finish(), the
// nearest reading holds: the input draws from the moment it is turned on until it is turned off.
class Tally {
public:
    // The input was turned on at this moment (milliseconds on a monotonic clock).
    void Start(std::int64_t atMs);
    void AddReading(std::int64_t atMs, std::uint16_t milliamps, std::int32_t millivolts,
                    std::uint16_t deciwatts);
    // The input was turned off at this moment; later calls change nothing.
    void Finish(std::int64_t atMs);

    // A status request went out; one still unanswered when the next goes counts as missed.
    void RequestSent();

    double AmpHours() const { return milliampMs_ / 3.6e9; }
    double WattHours() const { return deciwattMs_ / 3.6e7; }
    std::int64_t Readings() const { return readings_; }
    std::int64_t RepliesMissed() const { return missed_; }
    std::optional<std::int32_t> MinMillivolts() const { return minMv_; }
    std::optional<std::int32_t> MaxMillivolts() const { return maxMv_; }

private:
    void Span(std::int64_t toMs, double milliamps, double deciwatts);

    std::optional<std::int64_t> lastMs_;
    std::uint16_t lastMa_ = 0;
    std::uint16_t lastDw_ = 0;
    bool haveReading_ = false;
    bool finished_ = false;
    bool awaiting_ = false;
    double milliampMs_ = 0;
    double deciwattMs_ = 0;
    std::int64_t readings_ = 0;
    std::int64_t missed_ = 0;
    std::optional<std::int32_t> minMv_;
    std::optional<std::int32_t> maxMv_;
};

} // namespace run
