/*
 * Groups incoming bytes into frames that begin at a kStart byte and end after kFrameSize bytes. A
 * partial frame left silent for gapMs is discarded at the next feed, or by an explicit expire call
 * once deadline() has passed.
 */
#include "RequestReader.h"

#include <algorithm>

namespace loadsim {

std::vector<Frame> RequestReader::feed(std::span<const std::uint8_t> bytes, std::int64_t nowMs,
                                       std::size_t* discarded) {
    // Expiry runs before the new bytes arrive and uses the time of the previous feed. A stale
    // partial frame is therefore dropped and the new bytes start afresh.
    std::size_t dropped = expire(nowMs);
    std::vector<Frame> frames;
    for (std::uint8_t b : bytes) {
        // Only the first byte of a frame is checked. A kStart byte inside a frame is kept as data.
        if (buffer_.empty() && b != kStart) {
            ++dropped;
            continue;
        }
        buffer_.push_back(b);
        if (buffer_.size() == static_cast<std::size_t>(kFrameSize)) {
            Frame f;
            std::copy(buffer_.begin(), buffer_.end(), f.begin());
            frames.push_back(f);
            buffer_.clear();
        }
    }
    // Only a feed that brought bytes moves the timestamp, so empty feeds do not push the deadline
    // back.
    if (!bytes.empty()) lastByteMs_ = nowMs;
    if (discarded != nullptr) *discarded += dropped;
    return frames;
}

std::size_t RequestReader::expire(std::int64_t nowMs) {
    if (buffer_.empty() || nowMs - lastByteMs_ < gapMs_) return 0;
    const std::size_t n = buffer_.size();
    buffer_.clear();
    return n;
}

std::int64_t RequestReader::deadline() const {
    // With the last byte at 1000 and gapMs 20, the deadline is 1020.
    return buffer_.empty() ? -1 : lastByteMs_ + gapMs_;
}

} // namespace loadsim
