/*
 * Receives the serial library's posted events on the session's thread. A reply goes to
 * Session::Deliver and a port-state change goes to Session::PortChanged. After Close, deliveries
 * are swallowed.
 */
#include "run/Deliveries.h"

#include "run/Session.h"

namespace run {

Deliveries::Deliveries(Session& session, QObject* parent) : QObject(parent), session_(session) {}

bool Deliveries::event(QEvent* e) {
    const std::optional<Delivery> delivery = messages_.Read(e);
    if (!delivery) return QObject::event(e);
    // A closed receiver still reports a recognised delivery as handled, so the event is not passed
    // on as an unknown one.
    if (closed_) return true;
    if (delivery->kind == Delivery::Kind::Reply) {
        if (beforeReply) beforeReply();
        session_.Deliver(delivery->block, delivery->length, delivery->arrivedMs);
    } else if (delivery->kind == Delivery::Kind::PortState) {
        session_.PortChanged(delivery->lost, delivery->device);
    }
    return true;
}

} // namespace run
