/*
 * Builds and checks the 26-byte frames exchanged with the load. Checksums are 8-bit wrapping sums.
 * Incoming blocks are matched on their start, address and command bytes before their little-endian
 * fields are decoded.
 */
#include "frames/Frames.h"

namespace frames {

std::uint8_t FrameChecksum(Frame frame) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : frame)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

bool IsFrame(const std::uint8_t* bytes) {
    if (bytes[0] != StartByte) return false;
    std::uint8_t sum = 0;
    for (int i = 0; i < ChecksumIndex; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum == bytes[ChecksumIndex];
}

bool IsStatusReply(const std::uint8_t* bytes) {
    return bytes[1] == Address && bytes[2] == StatusRequestCommand && IsFrame(bytes);
}

bool CanBeginStatusReply(const std::uint8_t* bytes, long available) {
    constexpr std::uint8_t head[] = {StartByte, Address, StatusRequestCommand};
    // Only the first min(available, 3) bytes are compared, so AA 00 can still begin a reply and AA
    // 01 cannot.
    for (long i = 0; i < available && i < long(sizeof head); ++i) {
        if (bytes[i] != head[i]) return false;
    }
    return true;
}

bool IsStatusRequest(const std::uint8_t* bytes, int length) {
    return length == FrameLength && bytes[0] == StartByte && bytes[2] == StatusRequestCommand;
}

void BuildControlCommand(Frame& frame, std::uint8_t mode) {
    frame.fill(0);
    frame[0] = StartByte;
    frame[1] = Address;
    frame[2] = ControlCommand;
    frame[3] = mode;
    frame[ChecksumIndex] = FrameChecksum(frame);
}

Frame BuildStatusRequest() {
    Frame frame{};
    frame[0] = StartByte;
    frame[1] = Address;
    frame[2] = StatusRequestCommand;
    // Byte 25 starts at zero in the value-initialised frame, so adding into it gives the plain
    // sum.
    for (int i = 0; i < ChecksumIndex; ++i)
        frame[ChecksumIndex] = static_cast<std::uint8_t>(frame[ChecksumIndex] + frame[i]);
    return frame;
}

ReplyFields DecodeReply(const std::uint8_t* b) {
    ReplyFields f{};
    // Fields are little-endian: bytes 0x10, 0x27 give 10000 mA. The voltage is cast from unsigned,
    // so a top byte of 0x80 or more reads negative.
    f.currentMilliamps = static_cast<std::uint16_t>(b[3] | (b[4] << 8));
    const std::uint32_t raw = std::uint32_t(b[5]) | (std::uint32_t(b[6]) << 8) |
                              (std::uint32_t(b[7]) << 16) | (std::uint32_t(b[8]) << 24);
    f.voltageMillivolts = static_cast<std::int32_t>(raw);
    f.powerDeciwatts = static_cast<std::uint16_t>(b[9] | (b[10] << 8));
    return f;
}

} // namespace frames
