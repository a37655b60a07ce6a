#pragma once

#include "BrokerSettings.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

struct mosquitto;
struct mosquitto_message;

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
    // Called on the network thread.
    struct Callbacks {
        std::function<void()> connected;          // accepted by the broker (again)
        std::function<void(const QString&)> down; // an attempt failed, or the link was lost
        std::function<void(const QString& topic, const QByteArray& payload, bool retained)> message;
    };

    static constexpr int kMaxUnacked = 1000;

    Client(BrokerSettings settings, QString clientIdStem, std::optional<Will> will,
           Callbacks callbacks);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sets the client up and starts the network thread. An empty text on success, else what
    // in the settings cannot be used (a certificate file that cannot be read...).
    QString Start();
    // Sends `farewell` (retained, QoS 1) if connected, says goodbye to the broker and ends the
    // network thread, within about two seconds.
    void Stop(const std::optional<Will>& farewell = std::nullopt);

    bool Connected() const { return connected_.load(std::memory_order_acquire); }
    // False when not connected, or when too many QoS 1 messages wait for their acknowledgement.
    bool Publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
    // From the connected callback: (re)subscribes for this connection.
    bool Subscribe(const QString& pattern, int qos);
    int Unacked() const;

    // Pauses before a new attempt, in milliseconds: the first after a loss, and the longest.
    static constexpr int kFirstPauseMs = 500;
    static constexpr int kLongestPauseMs = 8000;

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    void Run();
    QString Reason(int rc, int savedErrno) const;

    BrokerSettings settings_;
    QString clientId_;
    std::optional<Will> will_;
    Callbacks callbacks_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
    QString refusal_;  // network thread: why the broker refused the last attempt
    QString tlsError_; // network thread: what TLS last complained of
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
    mutable std::mutex unackedMutex_;
    std::set<int> unacked_;
};

} // namespace live
