/*
 * Turns two registered window messages into recorded data. A port-state message adds its first
 * byte and the rest as a device name. A data message adds its payload and arrival time, then calls
 * onDelivery. All other events go to QWidget.
 */
#include "Receiver.h"

#include "platform/WinMessage.h"

Receiver::Receiver()
    : messageId_(RegisterWindowMessageA("CommDLLReceiveData")),
      stateMessageId_(RegisterWindowMessageA("CommDLLPortState")) {}

bool Receiver::event(QEvent* e) {
    const auto type = static_cast<unsigned>(e->type());
    // An id of 0 means registration failed, so it must never match an event type.
    if (type == stateMessageId_ && stateMessageId_ != 0) {
        const auto* message = static_cast<TWinMessage*>(e);
        const QByteArray bytes(reinterpret_cast<const char*>(message->LParam()),
                               static_cast<qsizetype>(message->WParam()));
        // An empty state payload is recorded as -1.
        states.append(bytes.isEmpty() ? -1 : int(bytes[0]));
        stateDevices.append(QString::fromLocal8Bit(bytes.mid(1)));
        return true;
    }
    if (messageId_ == 0 || type != messageId_) return QWidget::event(e);
    const auto* message = static_cast<TWinMessage*>(e);
    deliveries.append(QByteArray(reinterpret_cast<const char*>(message->LParam()),
                                 static_cast<qsizetype>(message->WParam())));
    arrivals.append(message->ArrivedMs());
    if (onDelivery) onDelivery(deliveries.last());
    return true;
}
