#pragma once

#include "run/Events.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace live {

// Where a station's run stands, as its retained state topic tells it.
enum class RunState { Idle, Running, Tripped, Done };
QString RunStateName(RunState state);

struct StationState {
    RunState state = RunState::Idle;
    QString run;                               // the run's id; empty before the first run
    QString reason;                            // why the run ended; empty while idle or running
    run::Labels labels;                        // what the run tests (device, cell, cycle...)
    std::optional<frames::ReplyFields> values; // the run's latest reading, none before the first
    double ah = 0;
    double wh = 0;
    QDateTime since; // when this state began
    QDateTime at;    // when the values were read, or the state changed
};

// Compact JSON, numbers in SI units (V, A, W, Ah, Wh) and times in UTC (ISO 8601 with
// milliseconds), whatever the desktop's locale: dashboards and scripts read them anywhere.
QByteArray StatePayload(const StationState& s);
// A reading of the run `run`: its seq, V, A, W, Ah, Wh and when it was taken.
QByteArray ReadingPayload(const QString& run, const run::Reading& r);
QByteArray EventPayload(const QString& kind, const QString& run, const QString& detail,
                        const QDateTime& at);

QString UtcText(const QDateTime& t);

// A filter that lets at most one message through per `gapMs`: readings come as fast as the
// poll, the live topic needs a few per second.
class RateGate {
public:
    explicit RateGate(std::int64_t gapMs) : gapMs_(gapMs) {}
    bool Pass(std::int64_t nowMs) {
        if (last_ && nowMs - *last_ < gapMs_) return false;
        last_ = nowMs;
        return true;
    }
    // How long until a message would pass.
    std::int64_t RemainingMs(std::int64_t nowMs) const {
        return last_ ? std::max<std::int64_t>(0, *last_ + gapMs_ - nowMs) : 0;
    }
    void Reset() { last_.reset(); }

private:
    std::int64_t gapMs_;
    std::optional<std::int64_t> last_;
};

} // namespace live
