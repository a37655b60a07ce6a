#pragma once

#include "Collector.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace serlynx {

// Lives on the GUI thread and outlives the I/O thread. The I/O thread posts each delivery here
// (never to the window itself, which may be destroyed at any time); the relay hands it to the
// window as a TWinMessage if the window still exists, in the order the deliveries were posted.
class Relay : public QObject {
public:
    void setWindow(QWidget* window, unsigned messageId);

    // Thread-safe: called from the I/O thread.
    void post(Delivery delivery);

protected:
    bool event(QEvent* e) override;

private:
    QPointer<QWidget> window_;
    unsigned messageId_ = 0;
};

} // namespace serlynx
