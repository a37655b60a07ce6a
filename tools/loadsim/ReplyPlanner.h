#pragma once

#include "LoadFrames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace loadsim {

// The line faults the simulator can put on its replies. 0 (or -1 for the *After counts)
// means off.
struct FaultOptions {
    int split = 1;         // write each reply in this many pieces
    int strayEvery = 0;    // a stray byte before every K-th reply
    int dropEvery = 0;     // leave every K-th status request unanswered
    int loseByteEvery = 0; // send only 25 bytes of every K-th reply
    int silentAfter = -1;  // stop answering after K replies
    int closeAfter = -1;   // close the line after K replies
    int flipEvery = 0;     // flip one bit of every K-th reply, so its checksum no longer holds
    int pauseMinMs = 3;    // the pause between two pieces of a split reply, drawn from
    int pauseMaxMs = 3;    // [pauseMinMs, pauseMaxMs] for each pause
};

// How one reply goes out.
struct ReplyPlan {
    int replyNumber = 0;                     // 1 for the first reply sent
    std::optional<std::uint8_t> strayByte;   // written before the frame
    std::optional<int> lostIndex;            // index of the frame byte left out
    std::vector<std::size_t> pieces;         // sizes of the writes, adding up to the bytes sent
    std::vector<int> pausesMs;               // the pause before each piece after the first
    std::optional<std::pair<int, int>> flip; // frame byte and bit flipped after the checksum
    bool closeAfter = false;                 // close the line once this reply is out
};

// Decides, request by request, whether and how the load answers. Counts status requests and
// replies; every random choice (stray byte value, which byte is lost, where a reply is cut)
// comes from a generator seeded once, so a run repeats exactly with the same seed.
class ReplyPlanner {
public:
    ReplyPlanner(FaultOptions faults, unsigned seed);

    // A status request came in. Nothing: leave it unanswered.
    std::optional<ReplyPlan> plan();

    int requests() const { return requests_; }
    int replies() const { return replies_; }

    // The bytes a plan sends for this frame: stray byte first, bit flipped, lost byte left out.
    static std::vector<std::uint8_t> Render(const Frame& frame, const ReplyPlan& plan);

private:
    std::vector<std::size_t> cut(std::size_t length);

    FaultOptions faults_;
    std::mt19937 random_;
    int requests_ = 0;
    int replies_ = 0;
};

} // namespace loadsim
