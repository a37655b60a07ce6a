#pragma once

#include "guard/Channel.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <sys/types.h>

namespace serlynx {

// The library's side of the guard (src/guard): a small process started beside the open port
// that inherits its descriptor (so the device stays locked to this program) and one end of a
// socket pair. Should the program end without closing the port the orderly way (SIGKILL, a
// crash, the out-of-memory killer, an exit from inside some library), the kernel closes the
// program's end, and the guard sends "Load OFF" and "Self Control" on its own and says so in
// the system log. What it is told here:
//  - follow(): a port was opened, or the lost device opened anew: the guard is started, or
//    handed the new descriptor (SCM_RIGHTS);
//  - lost(): the device went away;
//  - handedOver(): every frame handed to the library (the GUI thread's sign of life while a run
//    polls, and "input on" or "input off / panel control" as the run starts or ends);
//  - endCleanly(): the port's own closing frames have left; the guard goes without a word, and
//    the call waits briefly until it has gone, so that the device is free again.
// Thread-safe: handedOver() and setStallMs() come from the GUI thread, the rest from the I/O
// thread.
class Guard {
public:
    Guard() = default;
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    void follow(int deviceFd, const QString& device);
    void lost();
    void handedOver(const unsigned char* bytes, int length);
    void endCleanly();
    // 0: no stall watch.
    void setStallMs(qint64 ms);
    qint64 stallMs() const { return stallMs_.load(); }

    // Whether a guard is up (for the I/O thread's check that it still is).
    bool isUp() const { return up_.load(); }
    // The guard went away on its own (a crash of the guard, someone's SIGKILL): follow() starts
    // another one.
    bool wasLost() const { return gone_.load(); }

    // Where the guard's program is: beside this library (the build tree) or at its installed
    // place relative to it; empty when neither holds one.
    static QString Program();
    // How long endCleanly() waits for the guard to go.
    static constexpr int kEndWaitMs = 200;

private:
    bool startLocked(int deviceFd, const QString& device);
    bool sendLocked(guard::Kind kind, const QByteArray& text = {}, int fd = -1);
    void dropLocked();

    mutable std::mutex mutex_;
    int socket_ = -1;
    pid_t pid_ = -1;
    bool armed_ = false;   // "input on" was handed over while this port was open
    bool running_ = false; // ... and no "input off" or panel control since
    qint64 lastAliveMs_ = 0;
    bool warned_ = false;
    std::atomic<qint64> stallMs_{0};
    std::atomic<bool> up_{false};
    std::atomic<bool> gone_{false};
};

} // namespace serlynx
