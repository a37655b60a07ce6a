#pragma once

#include "serlynx/Collector.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>

namespace serlynx {

// Lives on the receiver's thread (the GUI thread unless the receiver lives elsewhere) and
// outlives the I/O thread. The I/O thread posts each delivery and
// each change of the port's state here (never to the receiver itself, which may be destroyed
// at any time); the relay hands them to the receiver (a window, or any object of a program
// without windows) as TWinMessage events if the receiver still exists, in the order they were
// posted.
class Relay : public QObject {
public:
    void setWindow(QObject* receiver, unsigned messageId, unsigned stateMessageId);

    // Thread-safe: called from the I/O thread.
    void post(Delivery delivery);
    // The port's new state (a SerlynxPortState) and its device.
    void postState(int state, const QString& device);

protected:
    bool event(QEvent* e) override;

private:
    QPointer<QObject> window_;
    unsigned messageId_ = 0;
    unsigned stateMessageId_ = 0;
};

} // namespace serlynx
