#pragma once

#include "frames/Frames.h"
#include "run/Link.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

class QEvent;

namespace run {

// The run's line to the load through the serial library: the frames a run sends, built here for
// every front end and handed to Write. A control command is built in the buffer given (the
// window's designed control-command buffer, or one of the line's own), and the build and the
// write go together under one lock: the frames go out from the run's thread, and on an exit path
// from wherever that runs.
class SerialLink : public Link {
public:
    explicit SerialLink(frames::Frame& controlBuffer) : control_(controlBuffer) {}
    SerialLink() : SerialLink(ownControl_) {}

    void SendControl(std::uint8_t mode) override;
    void SendStatusRequest() override;
    // The serial library's count of blocks dropped as no reply (0 where its table has none).
    std::int64_t DroppedBlocks() override;

protected:
    // Hands one whole frame to the line; by default straight to the serial library.
    virtual void Write(const std::uint8_t* bytes, std::uint16_t length);

private:
    frames::Frame ownControl_{};
    frames::Frame& control_;
    std::recursive_mutex lock_;
};

// One of the serial library's two registered messages, read: a reply ("CommDLLReceiveData":
// one whole frame and when it arrived) or a word on the port ("CommDLLPortState": the device
// went away or is back).
struct Delivery {
    enum class Kind { Reply, PortState, Unusable };
    Kind kind = Kind::Unusable;
    const std::uint8_t* block = nullptr; // a reply's bytes, valid while the event is handled
    int length = 0;
    qint64 arrivedMs = -1;
    bool lost = false; // the port's device went away (else it is back)
    QString device;
};

// The ids the serial library posts its two messages under, registered by their names.
struct DeliveryMessages {
    DeliveryMessages();
    DeliveryMessages(unsigned receiveId, unsigned portStateId)
        : receive(receiveId), portState(portStateId) {}
    unsigned receive = 0;
    unsigned portState = 0;
    // What `event` delivers; nothing when it is none of the two (a failed registration leaves an
    // id at 0, which no event carries). A message of theirs that holds nothing usable is
    // Unusable: taken, and dropped.
    std::optional<Delivery> Read(QEvent* event) const;
};

} // namespace run
