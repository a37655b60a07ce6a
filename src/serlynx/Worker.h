#pragma once

#include "serlynx/Collector.h"
#include "serlynx/PortMap.h"
#include "serlynx/PortOpen.h"
#include "serlynx/SendLedger.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <atomic>
#include <optional>

class QTimer;

namespace serlynx {

class Guard;
class SendQueue;
class Relay;

// What the I/O thread keeps for the GUI thread to read at any time.
struct Counters {
    std::atomic<qint64> dropped{0}; // blocks dropped as no reply
    std::atomic<int> state{0};      // the port's SerlynxPortState
};

// Owns the QSerialPort. Moved to the I/O thread; every method runs there. Received bytes go
// through the collector; replies are posted to the relay. Timers run only while they have
// something to wait for, so an idle line costs nothing.
//
// Output: frames wait in the send queue until the line has sent what it was given before (nothing
// left in QSerialPort's buffer nor in the kernel's output queue); a status request also waits
// until the load has answered the one before (SendLedger). A stalled line thus holds at most
// one request, and a control frame handed over meanwhile goes out as soon as the line takes it.
//
// A device that goes away is closed, said so to the receiver, and watched for: when its path
// (or its by-id link) is back, it is opened again as it was and what waited goes out. A
// pseudo-terminal is never the same device again under the same number: one named directly is
// not watched for, one reached through a link only once the link has been made anew.
//
// The guard (Guard.h) follows the open device: started with the first port, handed every
// device opened after it, told when the device is lost, and told last, once a close has let the
// closing frames out, that the program ended cleanly.
class Worker : public QObject {
public:
    static constexpr int kReopenEveryMs = 250;

    // `drainer` lives on a thread of its own, where the waits for the kernel's output queue run
    // (tcdrain); it outlives the worker.
    Worker(SendQueue* sendQueue, Relay* relay, Counters* counters, Guard* guard, QObject* drainer);

    // Opening a device other than the open one opens it first and replaces the old port only
    // when that worked (the old one is closed once its output has left, without waiting here).
    // Opening the open device again, by whatever path, applies the new settings to it. A failure
    // of either kind leaves the open port open and working.
    OpenResult openPort(const QString& device, const LineSettings& settings);
    // Orderly close: writes the control frames waiting in the send queue, waits for the output to
    // leave (bounded by DrainBoundMs), then closes and lets the guard go. True when everything
    // handed over has left (false also when no port was open).
    bool closePort();
    bool setPin(bool rts, bool state);
    // The send queue has something (the GUI thread's wake-up).
    void drainSendQueue();
    void setReplyCheck(bool on);
    // Closes the port as closePort() does and deletes the objects that belong to the I/O thread
    // (notifiers and timers must die in their own thread), before that thread stops.
    void shutdown();

private:
    QSerialPort* makePort(const QString& device, const LineSettings& settings);
    bool applySettings(QSerialPort* port, const LineSettings& settings);
    void makeTimers();
    void install(QSerialPort* port, const QString& device);
    // Whether `device`, just opened on `fd`, is the one that was lost.
    bool isLostDevice(const QString& device, int fd) const;
    // Whether `path` is reopenPath_ as a link made since the device was opened.
    bool isNewLink(const QString& path) const;
    // True when everything left within the bound.
    bool drainAndClose(QSerialPort* port, const LineSettings& settings,
                       const QList<QByteArray>& unconfirmed);
    void retire(QSerialPort* port, const LineSettings& settings);
    void feedLine();
    void retryLineIn(qint64 ms);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onSilence();
    void take(const QList<Delivery>& replies);
    void armSilenceTimer(qint64 nowMs);
    void loseDevice();
    void tryReopen();
    void setState(int state);
    Collector freshCollector() const;

    SendQueue* sendQueue_;
    Relay* relay_;
    Counters* counters_;
    Guard* guard_;
    QObject* drainer_;
    QSerialPort* port_ = nullptr;
    QString device_;     // as it was opened
    QString reopenPath_; // where a lost device is looked for
    LineSettings settings_;
    std::optional<bool> rts_, dtr_;       // as last set, for a reopen
    std::optional<LinkStamp> openedLink_; // the link reopenPath_ was when the device was opened
    bool lostPty_ = false; // the lost device was a pseudo-terminal: only openedLink_ made anew
                           // leads to it again
    struct Retiring {
        QPointer<QSerialPort> port;
        LineSettings settings;
    };
    QList<Retiring> retiring_; // replaced ports whose output is still leaving
    QTimer* silence_ = nullptr;
    QTimer* lineRetry_ = nullptr;
    QTimer* reopen_ = nullptr;
    Collector collector_;
    qint64 droppedSeen_ = 0; // of collector_.dropped(), already added to the counters
    SendLedger ledger_;
    bool checkReplies_ = true;
    bool lost_ = false;
    bool closing_ = false;
    quint64 generation_ = 0; // one per successful open, so that a stale queued close is ignored
};

} // namespace serlynx
