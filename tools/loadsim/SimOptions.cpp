/*
 * Turns the command-line arguments into SimOptions or an error message. Valueless flags set a bool
 * directly. Every other option is found in a table of setters that parse, range-check and store
 * its value. One cross-field check runs after all arguments are read. The file also parses the
 * --values list, gives the usage text and computes the --numbered readings.
 */
#include "SimOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace loadsim {

namespace {

// Only spaces and tabs are removed, at both ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// from_chars rejects leading blanks and '+', hence the Trim. The end check makes "12x" fail. The
// bounds are inclusive. With the range 0..100, "  42 " gives 42, while "-1" and an empty string
// give nothing.
std::optional<long long> ToInteger(std::string_view s, long long lo, long long hi) {
    s = Trim(s);
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// strtod needs a null-terminated string, hence the copy. It accepts forms such as "1e3".
// Infinities, NaN, zero and negative values are all refused, so "0.5" passes and "0" does not.
std::optional<double> ToPositiveDouble(std::string_view s) {
    const std::string text(Trim(s));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

} // namespace

std::optional<std::vector<Reading>> ParseValues(std::string_view text) {
    std::vector<Reading> out;
    // Takes one ';'-separated item per pass. "1000,12600,126;500,12000,60;" gives two readings. An
    // empty item followed by more text, as in "a;;b", fails the whole list.
    while (!text.empty()) {
        const std::size_t semi = text.find(';');
        const std::string_view item = Trim(text.substr(0, semi));
        text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
        if (item.empty()) {
            // This is reached for blanks after the last ';', as in "1,2,3; ". A lone ";" also
            // breaks here, but then out is empty and the list is refused.
            if (text.empty()) break; // a trailing ';'
            return std::nullopt;
        }
        const std::size_t c1 = item.find(',');
        const std::size_t c2 = c1 == std::string_view::npos ? c1 : item.find(',', c1 + 1);
        // Exactly two commas are required, so items with one field or four fields fail.
        if (c2 == std::string_view::npos || item.find(',', c2 + 1) != std::string_view::npos)
            return std::nullopt;
        // mA and dW must fit 16 unsigned bits, while mV may be any 32-bit signed value. ToInteger
        // trims each field, so "1000 , 12600 , 126" passes.
        const auto ma = ToInteger(item.substr(0, c1), 0, 65535);
        const auto mv = ToInteger(item.substr(c1 + 1, c2 - c1 - 1), INT32_MIN, INT32_MAX);
        const auto dw = ToInteger(item.substr(c2 + 1), 0, 65535);
        if (!ma || !mv || !dw) return std::nullopt;
        out.push_back(Reading{static_cast<std::uint16_t>(*ma), static_cast<std::int32_t>(*mv),
                              static_cast<std::uint16_t>(*dw)});
    }
    if (out.empty()) return std::nullopt;
    return out;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    SimOptions o;
    using Setter = std::function<bool(std::string_view)>;
    // Each setter writes through the captured pointer only when the value parses and lies in
    // range. It reports success, so a bad value leaves the field unchanged.
    auto integer = [](int* target, long long lo, long long hi) {
        return Setter([=](std::string_view v) {
            const auto n = ToInteger(v, lo, hi);
            if (n) *target = static_cast<int>(*n);
            return n.has_value();
        });
    };
    // std::less<> lets find() take the string_view key without building a std::string. The setters
    // hold o by reference, so the map must not outlive this call.
    const std::map<std::string, Setter, std::less<>> withValue = {
        {"--link",
         [&](std::string_view v) {
             o.link = std::string(v);
             // An empty path is stored but reported as a bad value.
             return !v.empty();
         }},
        {"--current-ma", integer(&o.battery.currentMa, 0, 65535)},
        {"--capacity-mah", integer(&o.battery.capacityMah, 1, 100000000)},
        {"--start-mv", integer(&o.battery.startMv, 1, 100000000)},
        {"--cutoff-mv", integer(&o.battery.cutoffMv, 0, 100000000)},
        {"--resistance-mohm", integer(&o.battery.resistanceMohm, 0, 1000000)},
        {"--time-scale",
         [&](std::string_view v) {
             const auto x = ToPositiveDouble(v);
             if (x) o.timeScale = *x;
             return x.has_value();
         }},
        {"--values",
         [&](std::string_view v) {
             auto values = ParseValues(v);
             if (values) o.values = std::move(*values);
             return values.has_value();
         }},
        {"--split", integer(&o.faults.split, 1, kFrameSize)},
        {"--split-pause-ms",
         [&](std::string_view v) {
             // N, or N-M for a pause drawn afresh each time.
             const std::size_t dash = v.find('-', 1);
             const auto lo = ToInteger(v.substr(0, dash), 0, 10000);
             const auto hi =
                 dash == std::string_view::npos ? lo : ToInteger(v.substr(dash + 1), 0, 10000);
             if (!lo || !hi || *hi < *lo) return false;
             o.faults.pauseMinMs = static_cast<int>(*lo);
             o.faults.pauseMaxMs = static_cast<int>(*hi);
             return true;
         }},
        {"--flip-every", integer(&o.faults.flipEvery, 1, 1000000)},
        {"--stray-every", integer(&o.faults.strayEvery, 1, 1000000)},
        {"--drop-every", integer(&o.faults.dropEvery, 1, 1000000)},
        {"--lose-byte-every", integer(&o.faults.loseByteEvery, 1, 1000000)},
        {"--silent-after", integer(&o.faults.silentAfter, 0, 1000000000)},
        {"--close-after", integer(&o.faults.closeAfter, 1, 1000000000)},
        {"--gap-ms", integer(&o.gapMs, 1, 10000)},
        {"--baud", integer(&o.baud, 0, 10000000)},
        {"--chunk-ms", integer(&o.chunkMs, 0, 1000)},
        {"--seed",
         [&](std::string_view v) {
             // The range covers every 32-bit unsigned seed.
             const auto n = ToInteger(v, 0, UINT32_MAX);
             if (n) o.seed = static_cast<unsigned>(*n);
             return n.has_value();
         }},
    };

    // Options may repeat, and a later value overwrites an earlier one. --help does not stop
    // parsing, so a bad option after it still returns an error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--version") {
            o.version = true;
            continue;
        }
        if (arg == "--verbose" || arg == "-v") {
            o.verbose = true;
            continue;
        }
        if (arg == "--stamped") {
            o.stamped = true;
            continue;
        }
        if (arg == "--numbered") {
            o.numbered = true;
            continue;
        }
        std::string_view value;
        bool inlineValue = false;
        // Splits at the first '=', so the value itself may contain '='. Flags are matched before
        // this split, so "--verbose=1" ends up as unknown option "--verbose".
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const auto it = withValue.find(arg);
        if (it == withValue.end()) return {std::nullopt, "unknown option " + std::string(arg)};
        if (!inlineValue) {
            // The separate form takes the next argument whatever it is, even one that starts with
            // "--".
            if (i + 1 >= args.size()) return {std::nullopt, std::string(arg) + " needs a value"};
            value = args[++i];
        }
        if (!it->second(value))
            return {std::nullopt, "bad value for " + std::string(arg) + ": " + std::string(value)};
    }
    // This check runs after every argument, so the order of --cutoff-mv and --start-mv does not
    // matter. A cutoff equal to the start voltage is refused too. The defaults, 9000 and 12600,
    // pass.
    if (o.battery.cutoffMv >= o.battery.startMv)
        return {std::nullopt, "--cutoff-mv must be below --start-mv"};
    return {o, {}};
}

std::string UsageText() {
    return R"(Usage: drenavo-loadsim [options]
A simulated electronic load on a pseudo-terminal. Prints the device path as its first line,
then answers the 26-byte frames written to it until killed (SIGTERM/SIGINT).

  --link PATH            also make PATH a symlink to the device (removed at exit)
  --verbose              log each frame received (and each reply) on stderr
  --stamped              with --verbose, end the line of each frame received with " at S",
                         the moment it was read in seconds of the system's monotonic clock
  --help                 this text
  --version              the version

Battery (constant-current discharge while the input is on):
  --current-ma N         discharge current, mA (1000)
  --capacity-mah N       capacity, mAh (2000)
  --start-mv N           voltage when full, mV (12600)
  --cutoff-mv N          voltage when empty; the input switches off there, mV (9000)
  --resistance-mohm N    internal resistance, milliohm (100)
  --time-scale X         simulated time runs X times faster (1)
  --values LIST          "mA,mV,dW;mA,mV,dW;...": reply with these in turn instead,
                         one per reply sent; the last one repeats
  --numbered             reply K carries 10000 + 10 K mV, 10 K mA (mod 65536) and 10.0 W
                         instead, so that each reading (also as shown and logged, to 10 mV)
                         tells which reply it came from

Line faults (K counts from 1; all random choices come from --seed):
  --split N              write each reply in N pieces, with pauses between them
  --split-pause-ms N[-M] the pause between pieces, ms, or drawn from N to M each time (3)
  --stray-every K        a stray byte before every K-th reply
  --flip-every K         flip one bit of every K-th reply (its checksum no longer holds)
  --drop-every K         leave every K-th status request unanswered
  --lose-byte-every K    send only 25 bytes of every K-th reply
  --silent-after K       stop answering after K replies
  --close-after K        close the line after K replies and exit
  --seed S               seed of all randomness (1)
  --gap-ms N             silence that discards a partial request, ms (20)

Line speed (a pty carries bytes at once; these make it behave like a serial line):
  --baud N               each request takes its line time at N baud (10 bits a byte) before
                         the load sees it, and each reply goes out byte by byte at that speed,
                         its --split pauses added on top; 0 is off (0)
  --chunk-ms N           with --baud: hand the reply's bytes over in chunks N ms apart, as a
                         USB serial adapter does (16 is common); 0 is byte by byte (0)

Signals:
  SIGUSR1                pull the adapter: close the pty (the program sees a hang-up) and
                         remove the --link
  SIGUSR2                plug it back in: a new pty, the --link pointed at it, and its device
                         printed as a new line on standard output
  SIGTERM, SIGINT        stop

See drenavo-loadsim(1).
)";
}

Reading NumberedReading(int k) {
    // For k=3 the reading is 30 mA, 10030 mV and 100 dW. For k=6554 the current is 65540 masked to
    // 16 bits, which is 4 mA.
    return Reading{static_cast<std::uint16_t>((10 * k) & 0xFFFF), 10000 + 10 * k, 100};
}

} // namespace loadsim
