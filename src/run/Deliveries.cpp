#include "run/Deliveries.h"

#include "platform/WinMessage.h"
#include "run/Session.h"
#include "serlynx/serlynx.h"

namespace run {

Deliveries::Deliveries(Session& session, QObject* parent)
    : QObject(parent), session_(session),
      receiveMessage_(RegisterWindowMessageA("CommDLLReceiveData")),
      portStateMessage_(RegisterWindowMessageA("CommDLLPortState")) {}

bool Deliveries::event(QEvent* e) {
    // A failed registration leaves an id at 0, which no event carries.
    if (receiveMessage_ != 0 && e->type() == static_cast<QEvent::Type>(receiveMessage_)) {
        if (auto* message = dynamic_cast<TWinMessage*>(e); message != nullptr && !closed_) {
            if (beforeReply) beforeReply();
            session_.Deliver(message->LParam(), int(message->WParam()), message->ArrivedMs());
        }
        return true;
    }
    if (portStateMessage_ != 0 && e->type() == static_cast<QEvent::Type>(portStateMessage_)) {
        if (auto* message = dynamic_cast<TWinMessage*>(e);
            message != nullptr && message->WParam() >= 1 && !closed_) {
            const QString device = QString::fromLocal8Bit(
                reinterpret_cast<const char*>(message->LParam() + 1), int(message->WParam() - 1));
            session_.PortChanged(message->LParam()[0] == SERLYNX_PORT_LOST, device);
        }
        return true;
    }
    return QObject::event(e);
}

} // namespace run
