#pragma once

#include "BatteryModel.h"
#include "LoadFrames.h"
#include "ReplyPlanner.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loadsim {

struct SimOptions {
    std::string link;            // --link PATH: symlink to the slave device
    BatteryParams battery;       // --current-ma, --capacity-mah, --start-mv, --cutoff-mv...
    double timeScale = 1.0;      // --time-scale X
    std::vector<Reading> values; // --values "mA,mV,dW;...": replies in turn, last repeats
    bool numbered = false;       // --numbered: reply K carries 10.000 + K/100 V (see below)
    FaultOptions faults;         // --split, --split-pause-ms, --stray-every, --flip-every...
    int gapMs = 20;              // --gap-ms: silence that ends a partial request
    int baud = 0;                // --baud N: frames take their line time at N baud (0: off)
    int chunkMs = 0;             // --chunk-ms N: with --baud, replies come in chunks N ms apart
    unsigned seed = 1;           // --seed S
    bool verbose = false;        // --verbose
    bool stamped = false;        // --stamped
    bool help = false;           // --help
    bool version = false;        // --version
};

struct ParsedOptions {
    std::optional<SimOptions> options;
    std::string error;
};

// args without the program name.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// "mA,mV,dW;mA,mV,dW;..." (blanks allowed, a trailing ';' too). Nothing when malformed or out
// of range.
std::optional<std::vector<Reading>> ParseValues(std::string_view text);

std::string UsageText();

// What reply number `k` (from 1) carries with --numbered: voltage 10000 + 10 k mV, current
// 10 k mA (modulo 65536), power 100 (10.0 W). Each reading then tells which reply it came from,
// also as the program shows and logs it (to 10 mV and 10 mA).
Reading NumberedReading(int k);

} // namespace loadsim
