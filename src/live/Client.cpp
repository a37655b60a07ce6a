#include "live/Client.h"

#include "platform/WorkerThread.h"

#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <set>

namespace live {

using platform::Problem;

namespace {

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

// Everything the network thread touches, shared by the Client and the thread so that a thread
// left behind by Stop() still has it.
struct Client::Core {
    BrokerSettings settings;
    QString clientId;
    std::optional<Will> will;
    Callbacks callbacks;
    mosquitto* mosq = nullptr;
    std::atomic<bool> connected{false};
    QString refusal;  // network thread: why the broker refused the last attempt
    QString tlsError; // network thread: what TLS last complained of
    // The network thread's hold on its thread: stopping, pausing, and the way to the owner.
    std::optional<platform::WorkerThread::Control> control;

    std::mutex unackedMutex;
    std::set<int> unacked;

    ~Core() {
        if (mosq != nullptr) mosquitto_destroy(mosq);
    }

    // Hands a callback and what it is told to the owner's thread.
    template <typename F> void Call(F f) { control->Post(std::move(f)); }

    bool Publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
    QString Reason(int rc, int savedErrno) const;
    void Run(const platform::WorkerThread::Control& hold);

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
};

Client::Client(BrokerSettings settings, QString clientIdStem, std::optional<Will> will,
               Callbacks callbacks, QObject* owner)
    : core_(std::make_shared<Core>()),
      network_(std::make_unique<platform::WorkerThread>(owner, QStringLiteral("mqtt"))) {
    core_->settings = std::move(settings);
    core_->will = std::move(will);
    core_->callbacks = std::move(callbacks);
    // A suffix of its own, so that a second program naming the same station (the window and a
    // command line, say) does not make the broker drop the first connection for the second.
    core_->clientId =
        clientIdStem + u'-' +
        QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
}

Client::~Client() {
    Stop();
}

platform::Status Client::Start() {
    InitLibraryOnce();
    Core& c = *core_;
    c.mosq = mosquitto_new(c.clientId.toUtf8().constData(), true, &c);
    if (c.mosq == nullptr)
        return Problem::Transient(QStringLiteral("out of memory for the broker connection"), {});
    mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Publish() runs on other threads: libmosquitto then queues and wakes the loop instead of
    // writing from the caller's thread.
    mosquitto_threaded_set(c.mosq, true);
    mosquitto_connect_callback_set(c.mosq, &Core::OnConnect);
    mosquitto_disconnect_callback_set(c.mosq, &Core::OnDisconnect);
    mosquitto_publish_callback_set(c.mosq, &Core::OnPublish);
    mosquitto_message_callback_set(c.mosq, &Core::OnMessage);
    mosquitto_log_callback_set(c.mosq, &Core::OnLog);
    const BrokerSettings& s = c.settings;
    if (!s.user.isEmpty()) {
        const QByteArray user = s.user.toUtf8();
        const QByteArray password = s.password.toUtf8();
        if (mosquitto_username_pw_set(c.mosq, user.constData(),
                                      s.password.isEmpty() ? nullptr : password.constData()))
            return Problem::Fault(QStringLiteral("the broker user name is not usable"), {},
                                  QStringLiteral("broker_user in [lab] of the settings file, "
                                                 "DRENAVO_BROKER_USER or --broker-user"));
    }
    if (c.will) {
        const QByteArray topic = c.will->topic.toUtf8();
        if (mosquitto_will_set(c.mosq, topic.constData(), int(c.will->payload.size()),
                               c.will->payload.constData(), 1, true) != MOSQ_ERR_SUCCESS)
            return Problem::Fault(QStringLiteral("topic %1 is not usable").arg(c.will->topic), {},
                                  QStringLiteral("prefix in [lab] of the settings file, "
                                                 "DRENAVO_LAB_PREFIX or --prefix"));
    }
    if (s.tls) {
        const QByteArray cafile = s.cafile.toLocal8Bit();
        const int rc =
            s.cafile.isEmpty()
                ? mosquitto_tls_set(c.mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                : mosquitto_tls_set(c.mosq, cafile.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS && s.cafile.isEmpty())
            return Problem::Fault(QStringLiteral("TLS cannot be set up"),
                                  QString::fromUtf8(mosquitto_strerror(rc)));
        if (rc != MOSQ_ERR_SUCCESS)
            return Problem::Fault(
                QStringLiteral("certificate file %1 cannot be read").arg(s.cafile), {},
                QStringLiteral("cafile in [lab] of the settings file, DRENAVO_BROKER_CAFILE or "
                               "--cafile"));
    }
    // The thread keeps its own share of the core, for a thread that Stop leaves to end by itself.
    network_->Start(
        [core = core_](const platform::WorkerThread::Control& hold) { core->Run(hold); });
    return platform::Done();
}

void Client::Stop(const std::optional<Will>& farewell) {
    if (!network_->Running()) return;
    Core& c = *core_;
    if (farewell) c.Publish(farewell->topic, farewell->payload, 1, true);
    network_->RequestStop(); // a pause between attempts ends
    // Queues the goodbye and wakes the loop.
    mosquitto_disconnect(c.mosq);
    network_->Stop(kStopWaitMs);
    c.connected = false;
}

bool Client::Connected() const {
    return core_->connected.load(std::memory_order_acquire);
}

bool Client::Publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
    return core_->Publish(topic, payload, qos, retain);
}

bool Client::Subscribe(const QString& pattern, int qos) {
    return mosquitto_subscribe(core_->mosq, nullptr, pattern.toUtf8().constData(), qos) ==
           MOSQ_ERR_SUCCESS;
}

int Client::Unacked() const {
    std::lock_guard<std::mutex> lock(core_->unackedMutex);
    return int(core_->unacked.size());
}

bool Client::Core::Publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
    if (!connected.load(std::memory_order_acquire)) return false;
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    if (qos == 0)
        return mosquitto_publish(mosq, &mid, t.constData(), int(payload.size()),
                                 payload.constData(), 0, retain) == MOSQ_ERR_SUCCESS;
    std::lock_guard<std::mutex> lock(unackedMutex);
    if (int(unacked.size()) >= kMaxUnacked) return false;
    const int rc = mosquitto_publish(mosq, &mid, t.constData(), int(payload.size()),
                                     payload.constData(), qos, retain);
    // Lost the connection a moment ago: libmosquitto has queued the message all the same and
    // sends it after the reconnect, so it is counted until acknowledged.
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) unacked.insert(mid);
    return rc == MOSQ_ERR_SUCCESS;
}

void Client::Core::OnConnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<Core*>(self);
    if (rc != 0) {
        c->refusal = QString::fromUtf8(mosquitto_connack_string(rc));
        return;
    }
    c->connected.store(true, std::memory_order_release);
    if (c->callbacks.connected) c->Call(c->callbacks.connected);
}

void Client::Core::OnDisconnect(mosquitto*, void* self, int) {
    static_cast<Core*>(self)->connected.store(false, std::memory_order_release);
}

void Client::Core::OnPublish(mosquitto*, void* self, int mid) {
    auto* c = static_cast<Core*>(self);
    std::lock_guard<std::mutex> lock(c->unackedMutex);
    c->unacked.erase(mid);
}

void Client::Core::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* c = static_cast<Core*>(self);
    if (!c->callbacks.message) return;
    c->Call([message = c->callbacks.message, topic = QString::fromUtf8(m->topic),
             payload = QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
             retained = bool(m->retain)] { message(topic, payload, retained); });
}

void Client::Core::OnLog(mosquitto*, void* self, int level, const char* text) {
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" says more than
    // "A TLS error occurred".
    if (level == MOSQ_LOG_ERR && std::strstr(text, "SSL") != nullptr)
        static_cast<Core*>(self)->tlsError = QString::fromUtf8(text).section(u':', -1).trimmed();
}

QString Client::Core::Reason(int rc, int savedErrno) const {
    if (!refusal.isEmpty()) return refusal;
    if (rc == MOSQ_ERR_TLS && !tlsError.isEmpty()) return QStringLiteral("TLS: ") + tlsError;
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

void Client::Core::Run(const platform::WorkerThread::Control& hold) {
    control = hold;
    const QByteArray host = settings.host.toUtf8();
    int pauseMs = kFirstPauseMs;
    while (!hold.Stopping()) {
        refusal.clear();
        tlsError.clear();
        bool wasUp = false;
        int rc =
            mosquitto_connect_async(mosq, host.constData(), settings.port, settings.keepaliveS);
        int savedErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_CONN_PENDING) {
            // Once stopping, the loop goes on only to let the goodbye out, and briefly.
            std::optional<std::chrono::steady_clock::time_point> deadline;
            for (;;) {
                const bool stopping = hold.Stopping();
                rc = mosquitto_loop(mosq, stopping ? 100 : 500, 1);
                savedErrno = errno;
                wasUp = wasUp || connected;
                if (rc != MOSQ_ERR_SUCCESS) break;
                if (stopping) {
                    if (!deadline)
                        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                    if (!connected || std::chrono::steady_clock::now() > *deadline) break;
                }
            }
        }
        connected = false;
        if (hold.Stopping()) break;
        if (callbacks.down)
            Call([down = callbacks.down, why = Reason(rc, savedErrno)] { down(why); });
        if (wasUp) pauseMs = kFirstPauseMs;
        if (!hold.Pause(pauseMs)) break;
        pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
}

} // namespace live
