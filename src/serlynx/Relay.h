#pragma once

#include "Collector.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>

namespace serlynx {

// Lives on the GUI thread and outlives the I/O thread. The I/O thread posts each delivery here
// (never to the receiver itself, which may be destroyed at any time); the relay hands it to the
// receiver (a window, or any object of a program without windows) as a TWinMessage if the
// receiver still exists, in the order the deliveries were posted.
class Relay : public QObject {
public:
    void setWindow(QObject* receiver, unsigned messageId);

    // Thread-safe: called from the I/O thread.
    void post(Delivery delivery);

protected:
    bool event(QEvent* e) override;

private:
    QPointer<QObject> window_;
    unsigned messageId_ = 0;
};

} // namespace serlynx
