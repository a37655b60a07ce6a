/*
 * Builds control and status frames and writes each under one recursive lock, and reads the serial
 * library's two registered messages into a Delivery: a one-frame reply with its arrival time, or a
 * port-state word with a device name.
 */
#include "run/SerialLink.h"

#include "comport/SerialApi.h"
#include "platform/WinMessage.h"
#include "serlynx/serlynx.h"

namespace run {

void SerialLink::SendControl(std::uint8_t mode) {
    // Building into the shared control buffer under the lock keeps another sender from overwriting
    // it before it is written.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    frames::BuildControlCommand(control_, mode);
    Write(control_.data(), frames::FrameLength);
}

void SerialLink::SendStatusRequest() {
    const frames::Frame request = frames::BuildStatusRequest();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    Write(request.data(), frames::FrameLength);
}

std::int64_t SerialLink::DroppedBlocks() {
    // A missing GetDroppedBlocks entry counts as nothing dropped.
    return Serial().GetDroppedBlocks ? Serial().GetDroppedBlocks() : 0;
}

void SerialLink::Write(const std::uint8_t* bytes, std::uint16_t length) {
    Serial().WriteBuffToPort(bytes, length);
}

DeliveryMessages::DeliveryMessages()
    : receive(RegisterWindowMessageA("CommDLLReceiveData")),
      portState(RegisterWindowMessageA("CommDLLPortState")) {}

std::optional<Delivery> DeliveryMessages::Read(QEvent* event) const {
    const bool isReply = receive != 0 && event->type() == static_cast<QEvent::Type>(receive);
    const bool isPort = portState != 0 && event->type() == static_cast<QEvent::Type>(portState);
    if (!isReply && !isPort) return std::nullopt;
    Delivery out;
    const auto* message = dynamic_cast<TWinMessage*>(event);
    // An event of the right type that is not a TWinMessage comes back as Unusable: taken, yet
    // dropped.
    if (message == nullptr) return out;
    if (isReply) {
        // Only a block of one frame is a reply.
        if (message->WParam() != frames::FrameLength) return out;
        out.kind = Delivery::Kind::Reply;
        out.block = message->LParam();
        out.length = int(message->WParam());
        out.arrivedMs = message->ArrivedMs();
        return out;
    }
    if (message->WParam() < 1) return out;
    out.kind = Delivery::Kind::PortState;
    // The first byte is the state code; the remaining WParam minus one bytes are the device name
    // in the local 8-bit encoding.
    out.lost = message->LParam()[0] == SERLYNX_PORT_LOST;
    out.device = QString::fromLocal8Bit(reinterpret_cast<const char*>(message->LParam() + 1),
                                        int(message->WParam() - 1));
    return out;
}

} // namespace run
