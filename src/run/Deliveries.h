#pragma once

#include "run/SerialLink.h"

#include <QObject>
#include <functional>

class QEvent;

namespace run {

class Session;

// The receiver of the serial library's deliveries for a session, on the session's thread: each
// reply ("CommDLLReceiveData") goes to Session::Deliver with the moment it arrived, each word on
// the port ("CommDLLPortState") to Session::PortChanged. The front end names it to the library
// (SetReceiverObject) in place of itself, so that replies never wait for the front end's thread.
class Deliveries : public QObject {
    Q_OBJECT
public:
    // Made on the session's thread.
    explicit Deliveries(Session& session, QObject* parent = nullptr);

    // Called on the session's thread before each reply is delivered (the window's minimum voltage,
    // for one); may be empty.
    std::function<void()> beforeReply;
    // Deliveries stop reaching the session (a run that has ended for good).
    void Close() { closed_ = true; }

protected:
    bool event(QEvent* event) override;

private:
    Session& session_;
    DeliveryMessages messages_;
    bool closed_ = false;
};

} // namespace run
