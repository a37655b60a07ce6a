#include "Receiver.h"

#include "WinMessage.h"

Receiver::Receiver() : messageId_(RegisterWindowMessageA("CommDLLReceiveData")) {}

bool Receiver::event(QEvent* e) {
    if (messageId_ == 0 || static_cast<unsigned>(e->type()) != messageId_) return QWidget::event(e);
    const auto* message = static_cast<TWinMessage*>(e);
    deliveries.append(QByteArray(reinterpret_cast<const char*>(message->LParam()),
                                 static_cast<qsizetype>(message->WParam())));
    arrivals.append(message->ArrivedMs());
    if (onDelivery) onDelivery(deliveries.last());
    return true;
}
