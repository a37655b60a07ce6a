#pragma once

#include "Collector.h"
#include "PortMap.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QTimer;

namespace serlynx {

class Outbox;
class Relay;

struct OpenResult {
    int code = 0; // 1 open; -2 not found; -3 permission/busy/locked; -4 other failure
    QString error;
};

// Owns the QSerialPort. Moved to the I/O thread; every method runs there. Received bytes go
// through the collector; deliveries are posted to the relay. Leftover bytes are flushed by a
// single-shot timer armed only while the collector holds some, so an idle line costs nothing.
class Worker : public QObject {
public:
    Worker(Outbox* outbox, Relay* relay);

    OpenResult openPort(const QString& device, const LineSettings& settings);
    void closePort();
    bool setPin(bool rts, bool state);
    void drainOutbox();
    // Closes the port and deletes the objects that belong to the I/O thread (notifiers and
    // timers must die in their own thread), before that thread stops.
    void shutdown();

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onBytesWritten(qint64 bytes);
    void onSilence();
    void armSilenceTimer(qint64 nowMs);

    Outbox* outbox_;
    Relay* relay_;
    QSerialPort* port_ = nullptr;
    QTimer* silence_ = nullptr;
    Collector collector_;
    QElapsedTimer clock_;
    bool closing_ = false;
    quint64 generation_ = 0; // one per successful open, so that a stale queued close is ignored
};

} // namespace serlynx
