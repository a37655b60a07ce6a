#pragma once

#include "LoadFrames.h"

// The battery on the load's input: a constant-current discharge while the input is on. The
// open-circuit voltage falls linearly from startMv (full) to cutoffMv (empty); under load it
// sags by I*R. When the voltage under load reaches cutoffMv the load switches its input off,
// as a discharge test does. Pure functions over a small state.
namespace loadsim {

struct BatteryParams {
    int currentMa = 1000;
    int capacityMah = 2000;
    int startMv = 12600;
    int cutoffMv = 9000;
    int resistanceMohm = 100;
};

struct BatteryState {
    double drawnMah = 0.0;
    bool inputOn = false;
    bool pcControl = false;
    bool cutOff = false; // the input went off at the cutoff voltage
};

// Applies a control mode: 0 panel control (input left as it is), 2 PC control with input off,
// 3 PC control with input on (refused, i.e. off again at once, on an empty battery). Other
// modes change nothing.
BatteryState ApplyMode(BatteryState state, int mode, const BatteryParams& params);

// Lets `seconds` of simulated time pass.
BatteryState Advance(BatteryState state, const BatteryParams& params, double seconds);

// What the load measures now.
Reading Measure(const BatteryState& state, const BatteryParams& params);

double OpenCircuitMv(const BatteryState& state, const BatteryParams& params);

} // namespace loadsim
