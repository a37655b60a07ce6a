/*
 * Models a battery discharged at a constant current, as pure functions that take a BatteryState by
 * value and return the new one. Advance adds the charge drawn over the elapsed time, capped at the
 * charge where the voltage under load reaches the cutoff, and CheckCutoff then turns the input
 * off; ApplyMode makes the same check when the input is switched on. Measure derives current,
 * voltage and power from the state.
 */
#include "BatteryModel.h"

#include <algorithm>
#include <cmath>

namespace loadsim {

namespace {

// mA times milliohms gives microvolts, so dividing by 1000 gives mV: 1000 mA through 100 mOhm sags
// by 100 mV.
double SagMv(const BatteryParams& p) {
    return p.currentMa * p.resistanceMohm / 1000.0;
}

// Charge drawn at which the voltage under load reaches the cutoff.
double CutoffDrawnMah(const BatteryParams& p) {
    // With the defaults the span is 3600 mV and the sag 100 mV, so the cutoff comes at 2000 * (1 -
    // 100/3600), about 1944.4 mAh. A sag as large as the span gives 0, which cuts the input off at
    // once.
    const double span = p.startMv - p.cutoffMv;
    if (span <= 0 || p.capacityMah <= 0) return 0.0;
    return std::max(0.0, p.capacityMah * (1.0 - SagMv(p) / span));
}

BatteryState CheckCutoff(BatteryState s, const BatteryParams& p) {
    if (s.inputOn && s.drawnMah >= CutoffDrawnMah(p)) {
        s.inputOn = false;
        s.cutOff = true;
    }
    return s;
}

} // namespace

double OpenCircuitMv(const BatteryState& s, const BatteryParams& p) {
    const double soc =
        p.capacityMah > 0 ? std::clamp(1.0 - s.drawnMah / p.capacityMah, 0.0, 1.0) : 0.0;
    return p.cutoffMv + (p.startMv - p.cutoffMv) * soc;
}

BatteryState ApplyMode(BatteryState s, int mode, const BatteryParams& p) {
    switch (mode) {
    case kModePanel:
        s.pcControl = false;
        break;
    case kModePcInputOff:
        s.pcControl = true;
        s.inputOn = false;
        break;
    case kModePcInputOn:
        s.pcControl = true;
        s.inputOn = true;
        s.cutOff = false;
        s = CheckCutoff(s, p);
        break;
    default:
        break;
    }
    return s;
}

BatteryState Advance(BatteryState s, const BatteryParams& p, double seconds) {
    if (!s.inputOn || seconds <= 0) return s;
    const double limit = CutoffDrawnMah(p);
    s.drawnMah = std::min(limit, s.drawnMah + p.currentMa * seconds / 3600.0);
    return CheckCutoff(s, p);
}

Reading Measure(const BatteryState& s, const BatteryParams& p) {
    Reading r;
    // Zero while the input is off; otherwise clamped into the 16-bit field of the reply.
    const double currentMa = s.inputOn ? std::clamp(p.currentMa, 0, 65535) : 0;
    const double voltageMv = OpenCircuitMv(s, p) - (s.inputOn ? SagMv(p) : 0.0);
    r.currentMa = static_cast<std::uint16_t>(currentMa);
    r.voltageMv = static_cast<std::int32_t>(std::lround(voltageMv));
    // mV * mA = microwatts; a tenth of a watt is 100000 microwatts.
    const double powerDw = std::max(0.0, voltageMv) * currentMa / 100000.0;
    // 12500 mV at 1000 mA gives 125 tenths, 12.5 W; the result is clamped to fit the 16-bit field.
    r.powerDw = static_cast<std::uint16_t>(std::clamp(std::lround(powerDw), 0L, 65535L));
    return r;
}

} // namespace loadsim
