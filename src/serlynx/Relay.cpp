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
    explicit DeliveryEvent(QByteArray bytes) : QEvent(DeliveryType()), bytes_(std::move(bytes)) {}
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

} // namespace

void Relay::setWindow(QObject* receiver, unsigned messageId) {
    window_ = receiver;
    messageId_ = messageId;
}

void Relay::post(QByteArray bytes) {
    QCoreApplication::postEvent(this, new DeliveryEvent(std::move(bytes)));
}

bool Relay::event(QEvent* e) {
    if (e->type() != DeliveryType()) return QObject::event(e);
    QObject* window = window_.data();
    if (window != nullptr && messageId_ != 0) {
        TWinMessage message(messageId_, static_cast<DeliveryEvent*>(e)->bytes());
        QCoreApplication::sendEvent(window, &message);
    }
    return true;
}

} // namespace serlynx
