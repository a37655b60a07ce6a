#pragma once

#include "live/BrokerSettings.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace platform {
class WorkerThread;
}

namespace live {

// One MQTT connection kept up by a network thread of its own, on libmosquitto's C API.
//
// The thread does every piece of network work: resolving the host, connecting, TLS, reading,
// writing, keep-alive pings, and trying again after any failure, with a growing pause. It runs
// its own loop instead of libmosquitto's threaded one, whose thread ends for good after some
// errors (a failed name lookup, a TLS error) and so would never reconnect.
//
// Publish() may be called from any thread and never waits on the network: the message is
// queued and the network thread is woken. It sends only while connected, so libmosquitto's
// offline queue (unbounded, in memory) never grows; QoS 1 messages not yet acknowledged are
// bounded as well, for a broker that stops answering without closing the connection.
class Client {
public:
    struct Will {
        QString topic;
        QByteArray payload;
    };
    // Called on the owner's thread (see the constructor), in the order they happened; never once
    // Stop was called.
    struct Callbacks {
        std::function<void()> connected;          // accepted by the broker (again)
        std::function<void(const QString&)> down; // an attempt failed, or the link was lost
        std::function<void(const QString& topic, const QByteArray& payload, bool retained)> message;
    };

    static constexpr int kMaxUnacked = 1000;

    // `owner`: the object on whose thread the callbacks run; that thread runs an event loop.
    Client(BrokerSettings settings, QString clientIdStem, std::optional<Will> will,
           Callbacks callbacks, QObject* owner);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sets the client up and starts the network thread; the problem says what in the settings
    // cannot be used (a certificate file that cannot be read...).
    platform::Status Start();
    // Sends `farewell` (retained, QoS 1) if connected, says goodbye to the broker and ends the
    // network thread, within kStopWaitMs. No callback is called once it returns. Called on the
    // owner's thread.
    void Stop(const std::optional<Will>& farewell = std::nullopt);

    bool Connected() const;
    // False when not connected, or when too many QoS 1 messages wait for their acknowledgement.
    bool Publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
    // From the connected callback: (re)subscribes for this connection.
    bool Subscribe(const QString& pattern, int qos);
    int Unacked() const;

    // Pauses before a new attempt, in milliseconds: the first after a loss, and the longest.
    static constexpr int kFirstPauseMs = 500;
    static constexpr int kLongestPauseMs = 8000;
    // How long Stop() waits for the network thread. A thread still stuck then (in a name
    // lookup with no DNS server answering, say) is left to end by itself: it holds its own
    // share of the connection and calls no callback any more.
    static constexpr int kStopWaitMs = 2000;

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::unique_ptr<platform::WorkerThread> network_;
};

} // namespace live
