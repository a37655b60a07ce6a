#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The load's wire format: frames of exactly 26 bytes, AA, address 00, command, payload, and a
// last byte that is the sum of the 25 before it, modulo 256.
namespace loadsim {

constexpr int kFrameSize = 26;
constexpr std::uint8_t kStart = 0xAA;
constexpr std::uint8_t kAddress = 0x00;
constexpr std::uint8_t kStatusRequest = 0x91;
constexpr std::uint8_t kControlCommand = 0x92;

// Control modes (byte 3 of a control command).
constexpr std::uint8_t kModePanel = 0x00;
constexpr std::uint8_t kModePcInputOff = 0x02;
constexpr std::uint8_t kModePcInputOn = 0x03;

using Frame = std::array<std::uint8_t, kFrameSize>;

// What a status reply carries: current (mA), voltage (mV), power (tenths of a watt).
struct Reading {
    std::uint16_t currentMa = 0;
    std::int32_t voltageMv = 0;
    std::uint16_t powerDw = 0;
    bool operator==(const Reading&) const = default;
};

struct Request {
    std::uint8_t command = 0;
    std::uint8_t mode = 0;
};

std::uint8_t Checksum(std::span<const std::uint8_t> first25);

// AA 00 <command> <mode> 00... <checksum>
Frame BuildRequest(std::uint8_t command, std::uint8_t mode = 0);

// AA 00 91, current u16 LE at 3, voltage i32 LE at 5, power u16 LE at 9, checksum at 25.
Frame BuildStatusReply(const Reading& reading);
Reading ParseStatusReply(std::span<const std::uint8_t> frame);

// A request the load acts on: right size, start byte, address and checksum. Anything else:
// nothing.
std::optional<Request> ParseRequest(std::span<const std::uint8_t> frame);

} // namespace loadsim
