#include "Relay.h"

#include "WinMessage.h"

#include <QCoreApplication>

namespace serlynx {

namespace {

QEvent::Type DeliveryType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class DeliveryEvent : public QEvent {
public:
    explicit DeliveryEvent(Delivery delivery)
        : QEvent(DeliveryType()), delivery_(std::move(delivery)) {}
    const Delivery& delivery() const { return delivery_; }

private:
    Delivery delivery_;
};

} // namespace

void Relay::setWindow(QObject* receiver, unsigned messageId) {
    window_ = receiver;
    messageId_ = messageId;
}

void Relay::post(Delivery delivery) {
    QCoreApplication::postEvent(this, new DeliveryEvent(std::move(delivery)));
}

bool Relay::event(QEvent* e) {
    if (e->type() != DeliveryType()) return QObject::event(e);
    QObject* window = window_.data();
    if (window != nullptr && messageId_ != 0) {
        const Delivery& delivery = static_cast<DeliveryEvent*>(e)->delivery();
        TWinMessage message(messageId_, delivery.bytes, delivery.lastByteMs);
        QCoreApplication::sendEvent(window, &message);
    }
    return true;
}

} // namespace serlynx
