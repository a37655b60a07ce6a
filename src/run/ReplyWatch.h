#pragma once

#include <cstdint>

namespace run {

// Tells a silent line: the load stopped answering (cable out, wrong port, a port with nothing
// on it). The line counts as silent while polling runs and no reply has arrived for
// SilentPolls polls in a row and for at least SilentMs; the next reply ends it. A poll counts
// as unanswered once the next poll falls due without a reply since it went out. Times are in
// milliseconds on any one clock.
class ReplyWatch {
public:
    static constexpr int SilentPolls = 3;
    static constexpr std::int64_t SilentMs = 1000;

    // Polling starts: nothing is outstanding yet.
    void Start(std::int64_t nowMs);
    // A poll falls due, before its request goes out. Result: whether the line is silent now.
    bool Poll(std::int64_t nowMs);
    void Reply(std::int64_t nowMs);
    bool Silent(std::int64_t nowMs) const;

private:
    bool outstanding_ = false;
    int unanswered_ = 0;
    std::int64_t quietSince_ = 0;
};

} // namespace run
