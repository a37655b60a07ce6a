/*
 * Carries guard messages as single SEQPACKET packets, a kind byte and then text, with descriptors
 * passed as SCM_RIGHTS. Encode and Send shape a packet and post it without blocking. Receive takes
 * one packet, keeps the first descriptor and hands the bytes to Decode, which rejects unknown
 * kinds.
 */
#include "guard/Channel.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace guard {

namespace {
// This is both the largest packet Encode builds and the size of the receive buffer, so an encoded
// message arrives whole.
constexpr std::size_t kMaxPacket = 4096;

bool Known(char c) {
    switch (static_cast<Kind>(c)) {
    case Kind::RunOn:
    case Kind::RunOff:
    case Kind::Alive:
    case Kind::Device:
    case Kind::Lost:
    case Kind::Stall:
    case Kind::Clean:
        return true;
    }
    return false;
}
} // namespace

std::string Encode(Kind kind, std::string_view text) {
    std::string packet(1, static_cast<char>(kind));
    // The text is cut to 4095 bytes, so the kind byte plus the text stays within kMaxPacket.
    packet.append(text.substr(0, kMaxPacket - 1));
    return packet;
}

std::optional<Message> Decode(std::string_view packet) {
    if (packet.empty() || !Known(packet.front())) return std::nullopt;
    return Message{static_cast<Kind>(packet.front()), std::string(packet.substr(1))};
}

bool Send(int socket, Kind kind, std::string_view text, int fd) {
    std::string packet = Encode(kind, text);
    iovec iov{packet.data(), packet.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do {
        n = ::sendmsg(socket, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A short count also counts as not sent.
    return n == static_cast<ssize_t>(packet.size());
}

Received Receive(int socket) {
    char buffer[kMaxPacket];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // There is room for four descriptors, though Send attaches at most one. MSG_CMSG_CLOEXEC keeps
    // any that arrive from passing into programs this process later executes.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    Received r;
    if (n < 0) {
        r.status = errno == EAGAIN || errno == EWOULDBLOCK ? Received::Status::Nothing
                                                           : Received::Status::Failed;
        return r;
    }
    // Every descriptor that came is taken, so that none stays open by mistake: the first is
    // the receiver's, any further one is closed.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The payload length is divided by the size of an int: one descriptor gives CMSG_LEN(4) -
        // CMSG_LEN(0) = 4 bytes, which is a count of 1.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (r.fd < 0)
                r.fd = fd;
            else
                ::close(fd);
        }
    }
    if (n == 0) {
        // A SEQPACKET socket reads 0 only once the other side is closed; an empty packet is
        // never sent.
        r.status = Received::Status::Ended;
        return r;
    }
    r.status = Received::Status::Message;
    // An unknown kind leaves message empty while status stays Message. Any descriptor that came
    // still sits in r.fd for the caller to close.
    r.message = Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
    return r;
}

} // namespace guard
