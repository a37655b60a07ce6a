#pragma once

#include "Collector.h"
#include "PortMap.h"

#include <QList>
#include <QObject>
#include <QPointer>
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
// through the collector; deliveries are posted to the relay. The block being collected is
// delivered by a single-shot timer armed only while there is one, so an idle line costs nothing.
//
// Output: frames wait in the outbox until the line has sent what it was given before (nothing
// left in QSerialPort's buffer nor in the kernel's output queue); then all waiting frames are
// written at once. A stalled line thus holds at most one batch, and a control frame handed over
// meanwhile goes out right after it.
class Worker : public QObject {
public:
    Worker(Outbox* outbox, Relay* relay);

    // Opening a device other than the open one opens it first and replaces the old port only
    // when that worked (the old one is closed once its output has left, without waiting here).
    // Opening the open device again applies the new settings to it. A failure of either kind
    // leaves the open port open and working.
    OpenResult openPort(const QString& device, const LineSettings& settings);
    // Orderly close: writes what waits in the outbox, waits for the output to leave (bounded by
    // DrainBoundMs), then closes.
    void closePort();
    bool setPin(bool rts, bool state);
    // The outbox has something (the GUI thread's wake-up).
    void drainOutbox();
    // Closes the port as closePort() does and deletes the objects that belong to the I/O thread
    // (notifiers and timers must die in their own thread), before that thread stops.
    void shutdown();

private:
    QSerialPort* makePort(const QString& device, const LineSettings& settings);
    bool applySettings(QSerialPort* port, const LineSettings& settings);
    void drainAndClose(QSerialPort* port, const LineSettings& settings);
    void retire(QSerialPort* port, const LineSettings& settings);
    void feedLine();
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onSilence();
    void armSilenceTimer(qint64 nowMs);
    void dropPort();

    Outbox* outbox_;
    Relay* relay_;
    QSerialPort* port_ = nullptr;
    QString canonicalDevice_;
    LineSettings settings_;
    struct Retiring {
        QPointer<QSerialPort> port;
        LineSettings settings;
    };
    QList<Retiring> retiring_; // replaced ports whose output is still leaving
    QTimer* silence_ = nullptr;
    QTimer* lineRetry_ = nullptr;
    Collector collector_;
    bool closing_ = false;
    quint64 generation_ = 0; // one per successful open, so that a stale queued close is ignored
};

} // namespace serlynx
