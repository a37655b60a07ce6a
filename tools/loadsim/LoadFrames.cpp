/*
 * Encodes and decodes the load's frames. Each builder starts from an all-zero frame, fills its
 * fields and sets byte 25 last, from the checksum of the bytes before it. ParseRequest accepts
 * only a frame of the right size with the right start byte, address and checksum, while
 * ParseStatusReply reads the fields of any frame at least 26 bytes long without checking them.
 */
#include "LoadFrames.h"

namespace loadsim {

std::uint8_t Checksum(std::span<const std::uint8_t> first25) {
    unsigned sum = 0;
    // first() needs at least 25 bytes; a whole Frame passes, and its own last byte stays out of
    // the sum.
    for (std::uint8_t b : first25.first(kFrameSize - 1))
        sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

Frame BuildRequest(std::uint8_t command, std::uint8_t mode) {
    Frame f{};
    f[0] = kStart;
    f[1] = kAddress;
    f[2] = command;
    f[3] = mode;
    f[25] = Checksum(f);
    return f;
}

Frame BuildStatusReply(const Reading& r) {
    Frame f{};
    f[0] = kStart;
    f[1] = kAddress;
    f[2] = kStatusRequest;
    f[3] = static_cast<std::uint8_t>(r.currentMa & 0xFF);
    f[4] = static_cast<std::uint8_t>(r.currentMa >> 8);
    // A negative voltage goes out in two's complement through the unsigned cast, and the cast back
    // to int32 restores it.
    const auto v = static_cast<std::uint32_t>(r.voltageMv);
    for (int i = 0; i < 4; ++i)
        f[5 + i] = static_cast<std::uint8_t>(v >> (8 * i));
    f[9] = static_cast<std::uint8_t>(r.powerDw & 0xFF);
    f[10] = static_cast<std::uint8_t>(r.powerDw >> 8);
    f[25] = Checksum(f);
    return f;
}

Reading ParseStatusReply(std::span<const std::uint8_t> f) {
    Reading r;
    // A short frame yields an all-zero Reading.
    if (f.size() < static_cast<std::size_t>(kFrameSize)) return r;
    r.currentMa = static_cast<std::uint16_t>(f[3] | (f[4] << 8));
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(f[5 + i]) << (8 * i);
    r.voltageMv = static_cast<std::int32_t>(v);
    r.powerDw = static_cast<std::uint16_t>(f[9] | (f[10] << 8));
    return r;
}

std::optional<Request> ParseRequest(std::span<const std::uint8_t> f) {
    if (f.size() != static_cast<std::size_t>(kFrameSize)) return std::nullopt;
    if (f[0] != kStart || f[1] != kAddress || f[25] != Checksum(f)) return std::nullopt;
    return Request{f[2], f[3]};
}

} // namespace loadsim
