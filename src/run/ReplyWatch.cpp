/*
 * Counts polls left unanswered and times the quiet since start or the last reply; a reply resets
 * both.
 */
#include "run/ReplyWatch.h"

namespace run {

void ReplyWatch::Start(std::int64_t nowMs) {
    outstanding_ = false;
    unanswered_ = 0;
    quietSince_ = nowMs;
}

bool ReplyWatch::Poll(std::int64_t nowMs) {
    // The count is capped at SilentPolls, so it cannot overflow however long the line stays quiet.
    if (outstanding_ && unanswered_ < SilentPolls) ++unanswered_;
    outstanding_ = true;
    return Silent(nowMs);
}

void ReplyWatch::Reply(std::int64_t nowMs) {
    Start(nowMs);
}

bool ReplyWatch::Silent(std::int64_t nowMs) const {
    return unanswered_ >= SilentPolls && nowMs - quietSince_ >= SilentMs;
}

} // namespace run
