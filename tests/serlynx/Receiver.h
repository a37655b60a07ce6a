#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>
#include <functional>

// The window the library delivers to: records every "CommDLLReceiveData" message it gets.
class Receiver : public QWidget {
public:
    Receiver();

    QList<QByteArray> deliveries;
    QList<qint64> arrivals; // when each delivery's last byte arrived (platform::MonotonicMs())
    // Called for each delivery, after it is recorded.
    std::function<void(const QByteArray&)> onDelivery;

protected:
    bool event(QEvent* e) override;

private:
    unsigned messageId_;
};
