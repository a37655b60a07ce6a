#pragma once

// The guard's one deed on the line: "Load OFF" (mode 2) and then "Self Control" (mode 0), the
// two frames every orderly end of the program sends, and nothing else.

#include <string>

namespace guard {

struct Sent {
    bool ok = false;
    std::string error; // the system's reason when not ok
};

// How long SendLoadOff waits for the two frames to leave a line of `baud`: twice their line
// time, at least 200 ms and at most 2 s.
int LoadOffBoundMs(long baud);

// On the open serial device `fd`: drops what the ended program left unsent (stale status
// requests behind a stalled line would only hold the two frames up), writes the two frames and
// waits, at most LoadOffBoundMs of the line's speed, until they have left (tcdrain). Never reads.
Sent SendLoadOff(int fd);

} // namespace guard
