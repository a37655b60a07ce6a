#pragma once

#include "LoadFrames.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace loadsim {

// Reassembles the 26-byte frames written to the load, whatever pieces the line brings them in.
// A frame starts with AA: bytes before one are skipped. A partial frame followed by gapMs of
// silence is discarded, so a lost byte costs one frame and the next one is read intact. Pure:
// bytes and timestamps in, frames out.
class RequestReader {
public:
    explicit RequestReader(std::int64_t gapMs = 20) : gapMs_(gapMs) {}

    // Complete frames, in order. *discarded (if given) grows by the bytes thrown away.
    std::vector<Frame> feed(std::span<const std::uint8_t> bytes, std::int64_t nowMs,
                            std::size_t* discarded = nullptr);
    // Drops a partial frame that has gone silent; returns the number of bytes dropped.
    std::size_t expire(std::int64_t nowMs);
    // When the partial frame goes silent, or -1 when there is none.
    std::int64_t deadline() const;
    std::size_t pending() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    std::int64_t lastByteMs_ = 0;
    std::int64_t gapMs_;
};

} // namespace loadsim
