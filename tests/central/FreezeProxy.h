#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A TCP port on 127.0.0.1 that passes connections on to a unix socket (a test's PostgreSQL),
// and a cable that can be pulled: from Pull on, nothing passes either way on the connections of
// that time and none of them is ever closed, as when a cable is pulled and the peers never hear
// of each other again; connections made until PlugIn hang as well. After PlugIn new
// connections pass again.
class FreezeProxy {
public:
    explicit FreezeProxy(const QString& unixSocketPath);
    ~FreezeProxy();
    FreezeProxy(const FreezeProxy&) = delete;
    FreezeProxy& operator=(const FreezeProxy&) = delete;

    int Port() const { return port_; }
    void Pull() {
        ++cuts_;
        pulled_ = true;
    }
    // Pulls the cable right after the next piece from a client that holds `marker` has been
    // passed to the server: the server acts on it, and its answer never arrives.
    void PullAfter(const QByteArray& marker) {
        std::lock_guard lock(mutex_);
        marker_ = marker;
    }
    void PlugIn() { pulled_ = false; }

private:
    void Loop();

    QString target_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> pulled_{false};
    std::atomic<int> cuts_{0};
    std::mutex mutex_;
    QByteArray marker_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
