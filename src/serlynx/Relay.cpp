/*
 * Carries deliveries and port-state changes from the I/O thread to a receiver through Qt's event
 * queue. post and postState wrap the data in a private event type and post it to the relay itself.
 * event then runs on the relay's thread and sends the data on synchronously as a TWinMessage, with
 * the data or the state message id, provided the receiver still exists.
 */
#include "serlynx/Relay.h"

#include "platform/Clock.h"
#include "platform/WinMessage.h"

#include <QCoreApplication>

namespace serlynx {

namespace {

QEvent::Type DeliveryType() {
    // Registered once, on first use, so every DeliveryEvent and the check in event agree on a
    // single type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class DeliveryEvent : public QEvent {
public:
    DeliveryEvent(Delivery delivery, bool state)
        : QEvent(DeliveryType()), delivery_(std::move(delivery)), state_(state) {}
    const Delivery& delivery() const { return delivery_; }
    bool isState() const { return state_; }

private:
    Delivery delivery_;
    bool state_;
};

} // namespace

void Relay::setWindow(QObject* receiver, unsigned messageId, unsigned stateMessageId) {
    window_ = receiver;
    messageId_ = messageId;
    stateMessageId_ = stateMessageId;
}

void Relay::post(Delivery delivery) {
    QCoreApplication::postEvent(this, new DeliveryEvent(std::move(delivery), false));
}

void Relay::postState(int state, const QString& device) {
    // The state travels as the first byte, followed by the device path in the local 8-bit
    // encoding, stamped with the current monotonic time.
    Delivery d{QByteArray(1, char(state)) + device.toLocal8Bit(), platform::MonotonicMs()};
    QCoreApplication::postEvent(this, new DeliveryEvent(std::move(d), true));
}

bool Relay::event(QEvent* e) {
    if (e->type() != DeliveryType()) return QObject::event(e);
    const auto* event = static_cast<DeliveryEvent*>(e);
    QObject* window = window_.data();
    const unsigned id = event->isState() ? stateMessageId_ : messageId_;
    // A receiver that is gone (the QPointer turned null) or an id of zero drops the event, which
    // is still reported as handled.
    if (window != nullptr && id != 0) {
        const Delivery& delivery = event->delivery();
        TWinMessage message(id, delivery.bytes, delivery.lastByteMs);
        QCoreApplication::sendEvent(window, &message);
    }
    return true;
}

} // namespace serlynx
