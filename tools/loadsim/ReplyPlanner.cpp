/*
 * Turns each status request into a reply plan using two counters and an mt19937 seeded once, then
 * renders a frame's bytes according to such a plan. Each call to plan() advances the counters and
 * takes draws in a fixed order: stray byte, lost index, flip, cut points, pauses. The same seed
 * and the same sequence of requests therefore give the same replies.
 */
#include "ReplyPlanner.h"

#include <algorithm>

namespace loadsim {

ReplyPlanner::ReplyPlanner(FaultOptions faults, unsigned seed) : faults_(faults), random_(seed) {}

std::optional<ReplyPlan> ReplyPlanner::plan() {
    ++requests_;
    // silentAfter is tested first and counts replies, not requests. A dropped request still raises
    // requests_ but not replies_. With dropEvery 3, requests 1 and 2 become replies 1 and 2,
    // request 3 goes unanswered, and request 4 becomes reply 3.
    if (faults_.silentAfter >= 0 && replies_ >= faults_.silentAfter) return std::nullopt;
    if (faults_.dropEvery > 0 && requests_ % faults_.dropEvery == 0) return std::nullopt;
    ReplyPlan p;
    p.replyNumber = ++replies_;
    // A stray byte adds one byte and a lost byte removes one, so with both the reply is kFrameSize
    // bytes again.
    std::size_t length = kFrameSize;
    if (faults_.strayEvery > 0 && p.replyNumber % faults_.strayEvery == 0) {
        p.strayByte = static_cast<std::uint8_t>(random_() & 0xFF);
        ++length;
    }
    if (faults_.loseByteEvery > 0 && p.replyNumber % faults_.loseByteEvery == 0) {
        p.lostIndex = static_cast<int>(random_() % kFrameSize);
        --length;
    }
    // The flipped byte is drawn from the whole frame. If it is the lost index, Render leaves that
    // flipped byte out.
    if (faults_.flipEvery > 0 && p.replyNumber % faults_.flipEvery == 0)
        p.flip =
            std::pair{static_cast<int>(random_() % kFrameSize), static_cast<int>(random_() % 8)};
    p.pieces = cut(length);
    for (std::size_t k = 1; k < p.pieces.size(); ++k) {
        // Each gap between pieces gets one pause. With min 2 and max 5, spread is 3, so each pause
        // is 2 + r % 4, which lies in 2..5. A spread of 0 takes no draw from the generator.
        const int spread = std::max(0, faults_.pauseMaxMs - faults_.pauseMinMs);
        p.pausesMs.push_back(faults_.pauseMinMs +
                             (spread > 0 ? static_cast<int>(random_() % (spread + 1)) : 0));
    }
    // This is true for reply number closeAfter and for every reply after it.
    p.closeAfter = faults_.closeAfter >= 0 && p.replyNumber >= faults_.closeAfter;
    return p;
}

std::vector<std::size_t> ReplyPlanner::cut(std::size_t length) {
    // The piece count is clamped to 1..length. The default split of 1 yields one piece and no cut
    // points. A split larger than the reply yields one-byte pieces.
    const std::size_t count = std::clamp<std::size_t>(faults_.split, 1, length);
    // count-1 distinct cut points in 1..length-1, drawn from the seeded generator.
    std::vector<std::size_t> points;
    // Draws are repeated until the points are distinct. This loop ends because at most length-1
    // points are needed and exactly length-1 exist. For example, length 26, count 3 and points
    // {17, 9} sort to 9, 17 and give pieces 9, 8, 9.
    while (points.size() + 1 < count) {
        const std::size_t at = 1 + random_() % (length - 1);
        if (std::find(points.begin(), points.end(), at) == points.end()) points.push_back(at);
    }
    std::sort(points.begin(), points.end());
    std::vector<std::size_t> pieces;
    std::size_t from = 0;
    for (std::size_t at : points) {
        pieces.push_back(at - from);
        from = at;
    }
    pieces.push_back(length - from);
    return pieces;
}

std::vector<std::uint8_t> ReplyPlanner::Render(const Frame& frame, const ReplyPlan& plan) {
    Frame sent = frame;
    // The bit is flipped in a copy that already carries its checksum, so the checksum no longer
    // matches.
    if (plan.flip) sent[plan.flip->first] ^= static_cast<std::uint8_t>(1u << plan.flip->second);
    std::vector<std::uint8_t> out;
    out.reserve(kFrameSize + 1);
    if (plan.strayByte) out.push_back(*plan.strayByte);
    // With lostIndex 4, bytes 0 to 3 and 5 onward are sent.
    for (int i = 0; i < kFrameSize; ++i)
        if (!plan.lostIndex || *plan.lostIndex != i) out.push_back(sent[i]);
    return out;
}

} // namespace loadsim
