/*
 * Plays the load on a pseudo-terminal. Open creates the master side and starts Serve on its own
 * thread. Serve polls the master, buffers the bytes and cuts them into fixed-length frames. For
 * each frame it logs the arrival time and kind under the mutex, and it answers a status request
 * with a reply built from the current millivolts. The destructor sets stop_, joins the thread and
 * closes the master, so Serve stops after its current 20 ms poll.
 */
#include "LoadModel.h"

#include "Replies.h"
#include "frames/Frames.h"
#include "platform/Clock.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

bool LoadModel::Open() {
    // Non-blocking, so a read after poll cannot stall the loop past a stop request.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    slave_ = QString::fromLocal8Bit(ptsname(master_));
    thread_ = std::thread([this] { Serve(); });
    return true;
}

LoadModel::~LoadModel() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
}

QList<LoadModel::Frame> LoadModel::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

void LoadModel::Serve() {
    QByteArray pending;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 20 ms timeout bounds how long a set stop_ waits to be seen; no data or an error just
        // goes round again.
        if (::poll(&p, 1, 20) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        pending.append(buffer, int(n));
        while (pending.size() >= frames::FrameLength) {
            // Bytes before a start byte are dropped one at a time until a frame can begin at the
            // front of the buffer.
            if (quint8(pending[0]) != frames::StartByte) {
                pending.remove(0, 1);
                continue;
            }
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(pending.constData());
            // Starts as -2; a frame that is neither a status request nor a control command keeps
            // it, and is still consumed and logged.
            Frame frame{platform::MonotonicMs(), -2};
            if (frames::IsStatusRequest(bytes, frames::FrameLength))
                frame.mode = -1;
            else if (bytes[2] == frames::ControlCommand)
                frame.mode = bytes[3];
            pending.remove(0, frames::FrameLength);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                frames_ << frame;
            }
            if (frame.mode == -1) {
                const QByteArray reply = StatusReplyBytes(1000, millivolts.load(), 120);
                // Only a reply written in full is counted in replies_.
                if (::write(master_, reply.constData(), size_t(reply.size())) == reply.size())
                    ++replies_;
            }
            // Called after the lock is released and after the reply, so the callback may call
            // Frames without blocking on the mutex.
            if (onFrame) onFrame(frame);
        }
    }
}
