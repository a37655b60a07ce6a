#pragma once

#include "serlynx/Guard.h"
#include "serlynx/Outbox.h"
#include "serlynx/Worker.h"

#include <QString>
#include <QThread>
#include <cstdint>

namespace serlynx {

class Relay;

// The library's state behind the C functions, called on the GUI thread except WriteBuffToPort
// and GetDroppedBlocks, which a run on a thread of its own calls there (the output queue and the
// guard take their own locks): the I/O thread with its worker, the relay to the receiver and the
// output queue. Made on first use;
// a post routine stops the I/O thread when the QCoreApplication goes away, so the program
// exits cleanly whatever state the port is in. No call waits for the I/O thread longer than
// kCallTimeoutMs.
class Library {
public:
    static constexpr int kCallTimeoutMs = 3000;

    // nullptr without a QCoreApplication, while it is closing down, or off its thread.
    static Library* instance();
    static void shutdownInstance();

    void setWindow(intptr_t hwnd);
    void setReceiver(QObject* receiver);
    // See serlynx.cpp for the result codes.
    int open(int port, int baud, int parity, int dataBits, int stopBits);
    int openDevice(const QString& device, int baud, int parity, int dataBits, int stopBits);
    int setPin(bool rts, int state);
    int write(const unsigned char* bytes, int length);
    // Closes the open port as the exit does; 1 when everything handed over left, else 0.
    int close();
    // The guard's stall window; 0: none. Result: the window before.
    qint64 setGuardStallMs(qint64 ms);
    // Result: the setting before.
    bool setReplyCheck(bool on);
    qint64 droppedBlocks() const { return counters_.dropped.load(); }
    int portState() const { return counters_.state.load(); }
    // "device: reason" of the last failed open; empty after a successful one.
    const QString& lastError() const { return lastError_; }

private:
    Library();
    ~Library();
    bool stop(); // false when the I/O thread did not stop in time

    QThread thread_;
    Guard guard_; // outlives the worker, which tells it the port's last news
    Outbox outbox_;
    Counters counters_;
    bool checkReplies_ = true;
    Relay* relay_ = nullptr;
    Worker* worker_ = nullptr;
    QString lastError_;
};

} // namespace serlynx
