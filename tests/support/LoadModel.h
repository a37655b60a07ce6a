#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The load's end of a serial line, on a pseudo-terminal and a thread of its own: answers every
// status request at once with the voltage set, and notes when each frame came on the monotonic
// clock (status requests as -1, control commands as their mode), whatever the program's threads
// are doing meanwhile.
class LoadModel {
public:
    struct Frame {
        qint64 atMs;
        int mode; // -1: a status request; -2: anything else
    };

    LoadModel() = default;
    ~LoadModel();
    LoadModel(const LoadModel&) = delete;
    LoadModel& operator=(const LoadModel&) = delete;

    // Opens the pseudo-terminal and starts answering. False when it could not.
    bool Open();
    // The device the program opens as its port.
    QString Device() const { return slave_; }
    std::atomic<int> millivolts{12'000};
    // Called on the model's thread after each frame; set it while no frame comes, or from that
    // thread.
    std::function<void(const Frame&)> onFrame;

    QList<Frame> Frames() const;
    int Replies() const { return replies_.load(); }

private:
    void Serve();

    int master_ = -1;
    QString slave_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QList<Frame> frames_;
    std::atomic<int> replies_{0};
};
