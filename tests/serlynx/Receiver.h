#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>
#include <functional>

// The window the library delivers to: records every "CommDLLReceiveData" message it gets, and
// every "CommDLLPortState" message.
class Receiver : public QWidget {
public:
    Receiver();

    QList<QByteArray> deliveries;
    QList<qint64> arrivals; // when each delivery's last byte arrived (platform::MonotonicMs())
    QList<int> states;      // each port state told (SerlynxPortState)
    QList<QString> stateDevices;
    // Called for each delivery, after it is recorded.
    std::function<void(const QByteArray&)> onDelivery;

protected:
    bool event(QEvent* e) override;

private:
    unsigned messageId_;
    unsigned stateMessageId_;
};
