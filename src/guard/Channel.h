#pragma once

// What the serial library tells its guard: one message per packet of a SOCK_SEQPACKET socket
// pair, a kind byte and a short text after it, with a device descriptor riding along as
// SCM_RIGHTS where the message hands one over. The program's end is the socket's end of file:
// the kernel closes the program's side however the program ends, SIGKILL included.

#include <optional>
#include <string>
#include <string_view>

namespace guard {

enum class Kind : char {
    RunOn = 'R',  // the load's input went on: a run is on, and the guard is armed from now on
    RunOff = 'I', // input off or the panel handed back: no run (the stall watch rests)
    Alive = 'H',  // the program is still at work (it hands frames over)
    Device = 'D', // the device's path; carries the descriptor of the device opened anew
    Lost = 'L',   // the device went away: its descriptor leads nowhere
    Stall = 'T',  // the stall window in milliseconds, 0 for none
    Clean = 'C',  // the program closed its port the orderly way: go, and send nothing
};

struct Message {
    Kind kind = Kind::Alive;
    std::string text;
    bool operator==(const Message&) const = default;
};

// The packet for a message.
std::string Encode(Kind kind, std::string_view text = {});
// The message in a packet; nothing for an empty packet or an unknown kind.
std::optional<Message> Decode(std::string_view packet);

// Sends one message, with descriptor `fd` attached when it is 0 or more. Never blocks and never
// raises SIGPIPE; false when it was not sent (errno tells why: EPIPE once the guard is gone).
bool Send(int socket, Kind kind, std::string_view text = {}, int fd = -1);

struct Received {
    enum class Status { Message, Ended, Nothing, Failed };
    Status status = Status::Nothing;
    std::optional<Message> message; // empty for a packet that is no message
    int fd = -1;                    // a descriptor that came with it, now the receiver's
};

// Takes one packet without waiting: a message, the end of the program's side (Ended), nothing
// waiting (Nothing) or an error (Failed, errno tells).
Received Receive(int socket);

} // namespace guard
