#pragma once

#include <array>
#include <cstdint>

// The 26-byte frames spoken with the load: no length field and no terminator. Every frame, sent
// or received, starts with the start byte and ends with the sum of the bytes before it.
namespace frames {

constexpr int FrameLength = 26;
constexpr int ChecksumIndex = FrameLength - 1;
using Frame = std::array<std::uint8_t, FrameLength>;

constexpr std::uint8_t StartByte = 0xAA;
constexpr std::uint8_t Address = 0x00; // byte 1 of every frame sent, and of the load's replies
constexpr std::uint8_t StatusRequestCommand = 0x91;
constexpr std::uint8_t ControlCommand = 0x92;

// Mode bytes of the control command.
constexpr std::uint8_t ModePanelControl = 0x00; // hand the load back to its own panel
constexpr std::uint8_t ModePcInputOff = 0x02;   // PC control, input off
constexpr std::uint8_t ModePcInputOn = 0x03;    // PC control, input on

// Sum of all 26 bytes modulo 256; callers apply it while byte 25 is still zero.
std::uint8_t FrameChecksum(Frame frame);

// Whether the FrameLength bytes at `bytes` are a frame: the start byte first and, last, the sum
// of the bytes before it modulo 256. What a received block must be to count as a reply.
bool IsFrame(const std::uint8_t* bytes);

// Whether the FrameLength bytes at `bytes` are a status reply: a frame whose address and
// command bytes are those of the request it answers. Neither a block shifted by a stray byte
// nor the load's answer to a control command passes, however its checksum falls.
bool IsStatusReply(const std::uint8_t* bytes);

// Whether the `available` bytes at `bytes` (fewer than a frame, or more) can be the start of a
// status reply: its start, address and command bytes as far as they go. Zero bytes can.
bool CanBeginStatusReply(const std::uint8_t* bytes, long available);

// Whether `length` bytes at `bytes` are a status request (start byte, request command), the
// frame a poll sends at every tick.
bool IsStatusRequest(const std::uint8_t* bytes, int length);

// Fills `frame` with the control command for `mode`, checksum included.
void BuildControlCommand(Frame& frame, std::uint8_t mode);

// A fresh status request, its checksum added up byte by byte into byte 25.
Frame BuildStatusRequest();

// The three fields of a status reply, raw. Nothing else in the block is examined.
struct ReplyFields {
    std::uint16_t currentMilliamps;
    std::int32_t voltageMillivolts;
    std::uint16_t powerDeciwatts;
};
ReplyFields DecodeReply(const std::uint8_t* block);

} // namespace frames
