#pragma once

#include "platform/Problem.h"
#include "platform/WorkerThread.h"
#include "serlynx/Guard.h"
#include "serlynx/SendQueue.h"
#include "serlynx/Worker.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

namespace serlynx {

class Relay;

// The library's state behind the C functions, called on the GUI thread except WriteBuffToPort
// and GetDroppedBlocks, which a run on a thread of its own calls there (the output queue and the
// guard take their own locks): the I/O thread with its worker, the relay to the receiver and the
// output queue. Made on first use; a post routine stops the I/O thread when the QCoreApplication
// goes away, so the program exits cleanly whatever state the port is in: the worker's orderly
// close runs on the I/O thread once its loop has ended, however late that thread gets to it,
// and only then does the thread end. No call waits for the I/O thread longer than
// kCallTimeoutMs, and the exit no longer than kStopWaitMs. A second thread, the drain thread,
// runs the waits for the kernel's output queue to empty (tcdrain, which has no bound of its
// own); the I/O thread gives up on them at its bounds, and the exit leaves one that is still
// waiting on a line that never drains to end with the process.
class Library {
public:
    static constexpr int kCallTimeoutMs = 3000;
    // The exit's orderly close may let the output drain twice (Worker::closePort, up to 2 s each)
    // and wait for the guard's goodbye.
    static constexpr int kStopWaitMs = 6000;
    // What is left of kStopWaitMs for the drain thread to end, but at least this.
    static constexpr int kDrainStopMinMs = 100;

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
    // The last failed open (OpenProblem, OpenAdvice.h); nothing after a successful one.
    const std::optional<platform::Problem>& lastProblem() const { return lastProblem_; }
    // The same as GetCommError tells it: "device: reason", or the reason alone where no device
    // was named; empty after a successful open.
    QString lastError() const;

private:
    Library();
    ~Library();
    bool stop(); // false when the I/O thread did not stop in time

    platform::WorkerThread io_;
    platform::WorkerThread drain_; // its one object is deleted there as its last act
    Guard guard_;                  // outlives the worker, which tells it the port's last news
    SendQueue sendQueue_;
    Counters counters_;
    bool checkReplies_ = true;
    Relay* relay_ = nullptr;
    std::mutex workerMutex_;   // write's wake-up against the worker's end
    Worker* worker_ = nullptr; // deleted on the I/O thread, as its last act
    // Fails the open: `device` is the device (or port) it names, `code` a SerlynxOpenResult.
    int fail(int code, const QString& device, const QString& reason);
    int fail(int code, const QString& device, const platform::Problem& problem);

    QString failedDevice_; // what lastProblem_ is about, for lastError()
    std::optional<platform::Problem> lastProblem_;
};

} // namespace serlynx
