#pragma once

#include <cstdint>

namespace run {

// What a run needs of the line to the load: the two kinds of frame it sends. The load's replies
// come back through Session::Deliver, from whatever receives the serial library's deliveries.
// Each front end hands in its own: the window sends through its designed channel (SendFrame and
// the control-command buffer), the command line straight through the library, tests to a list.
class Link {
public:
    virtual ~Link() = default;
    // A control command with the mode byte `mode` (frames::Mode...).
    virtual void SendControl(std::uint8_t mode) = 0;
    virtual void SendStatusRequest() = 0;
    // Blocks of received bytes the line dropped as no reply, so far (any count that only grows);
    // 0 where the line cannot tell.
    virtual std::int64_t DroppedBlocks() { return 0; }
};

} // namespace run
