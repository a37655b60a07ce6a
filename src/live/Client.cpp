#include "Client.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>

namespace live {

namespace {

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

Client::Client(BrokerSettings settings, QString clientIdStem, std::optional<Will> will,
               Callbacks callbacks)
    : settings_(std::move(settings)), will_(std::move(will)), callbacks_(std::move(callbacks)) {
    // A suffix of its own, so that a second program naming the same station (the window and a
    // command line, say) does not make the broker drop the first connection for the second.
    clientId_ = clientIdStem + u'-' +
                QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
}

Client::~Client() {
    Stop();
    if (mosq_ != nullptr) mosquitto_destroy(mosq_);
}

QString Client::Start() {
    InitLibraryOnce();
    mosq_ = mosquitto_new(clientId_.toUtf8().constData(), true, this);
    if (mosq_ == nullptr) return QStringLiteral("out of memory for the broker connection");
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Publish() runs on other threads: libmosquitto then queues and wakes the loop instead of
    // writing from the caller's thread.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &Client::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &Client::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &Client::OnPublish);
    mosquitto_message_callback_set(mosq_, &Client::OnMessage);
    mosquitto_log_callback_set(mosq_, &Client::OnLog);
    if (!settings_.user.isEmpty()) {
        const QByteArray user = settings_.user.toUtf8();
        const QByteArray password = settings_.password.toUtf8();
        if (mosquitto_username_pw_set(mosq_, user.constData(),
                                      settings_.password.isEmpty() ? nullptr
                                                                   : password.constData()))
            return QStringLiteral("the broker user name is not usable");
    }
    if (will_) {
        const QByteArray topic = will_->topic.toUtf8();
        if (mosquitto_will_set(mosq_, topic.constData(), int(will_->payload.size()),
                               will_->payload.constData(), 1, true) != MOSQ_ERR_SUCCESS)
            return QStringLiteral("topic %1 is not usable").arg(will_->topic);
    }
    if (settings_.tls) {
        const QByteArray cafile = settings_.cafile.toLocal8Bit();
        const int rc =
            settings_.cafile.isEmpty()
                ? mosquitto_tls_set(mosq_, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                : mosquitto_tls_set(mosq_, cafile.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return settings_.cafile.isEmpty()
                       ? QStringLiteral("TLS cannot be set up: %1").arg(mosquitto_strerror(rc))
                       : QStringLiteral("certificate file %1 cannot be read").arg(settings_.cafile);
    }
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return QString();
}

void Client::Stop(const std::optional<Will>& farewell) {
    if (!thread_.joinable()) return;
    if (farewell) Publish(farewell->topic, farewell->payload, 1, true);
    stopping_ = true;
    // Queues the goodbye and wakes the loop; when not connected the pause below is cut short.
    mosquitto_disconnect(mosq_);
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        pauseWake_.notify_all();
    }
    thread_.join();
    connected_ = false;
}

bool Client::Publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
    if (!Connected()) return false;
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    if (qos == 0)
        return mosquitto_publish(mosq_, &mid, t.constData(), int(payload.size()),
                                 payload.constData(), 0, retain) == MOSQ_ERR_SUCCESS;
    std::lock_guard<std::mutex> lock(unackedMutex_);
    if (int(unacked_.size()) >= kMaxUnacked) return false;
    const int rc = mosquitto_publish(mosq_, &mid, t.constData(), int(payload.size()),
                                     payload.constData(), qos, retain);
    // Lost the connection a moment ago: libmosquitto has queued the message all the same and
    // sends it after the reconnect, so it is counted until acknowledged.
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) unacked_.insert(mid);
    return rc == MOSQ_ERR_SUCCESS;
}

bool Client::Subscribe(const QString& pattern, int qos) {
    return mosquitto_subscribe(mosq_, nullptr, pattern.toUtf8().constData(), qos) ==
           MOSQ_ERR_SUCCESS;
}

int Client::Unacked() const {
    std::lock_guard<std::mutex> lock(unackedMutex_);
    return int(unacked_.size());
}

void Client::OnConnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<Client*>(self);
    if (rc != 0) {
        c->refusal_ = QString::fromUtf8(mosquitto_connack_string(rc));
        return;
    }
    c->connected_.store(true, std::memory_order_release);
    if (c->callbacks_.connected) c->callbacks_.connected();
}

void Client::OnDisconnect(mosquitto*, void* self, int) {
    static_cast<Client*>(self)->connected_.store(false, std::memory_order_release);
}

void Client::OnPublish(mosquitto*, void* self, int mid) {
    auto* c = static_cast<Client*>(self);
    std::lock_guard<std::mutex> lock(c->unackedMutex_);
    c->unacked_.erase(mid);
}

void Client::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* c = static_cast<Client*>(self);
    if (!c->callbacks_.message) return;
    c->callbacks_.message(QString::fromUtf8(m->topic),
                          QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                          m->retain);
}

void Client::OnLog(mosquitto*, void* self, int level, const char* text) {
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" says more than
    // "A TLS error occurred".
    if (level == MOSQ_LOG_ERR && std::strstr(text, "SSL") != nullptr)
        static_cast<Client*>(self)->tlsError_ = QString::fromUtf8(text).section(u':', -1).trimmed();
}

QString Client::Reason(int rc, int savedErrno) const {
    if (!refusal_.isEmpty()) return refusal_;
    if (rc == MOSQ_ERR_TLS && !tlsError_.isEmpty()) return QStringLiteral("TLS: ") + tlsError_;
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

void Client::Run() {
    const QByteArray host = settings_.host.toUtf8();
    int pauseMs = kFirstPauseMs;
    while (!stopping_) {
        refusal_.clear();
        tlsError_.clear();
        bool wasUp = false;
        int rc =
            mosquitto_connect_async(mosq_, host.constData(), settings_.port, settings_.keepaliveS);
        int savedErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_CONN_PENDING) {
            // Once stopping, the loop goes on only to let the goodbye out, and briefly.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::hours(1);
            auto deadline = giveUp;
            for (;;) {
                rc = mosquitto_loop(mosq_, stopping_ ? 100 : 500, 1);
                savedErrno = errno;
                wasUp = wasUp || Connected();
                if (rc != MOSQ_ERR_SUCCESS) break;
                if (stopping_) {
                    if (deadline == giveUp)
                        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                    if (!Connected() || std::chrono::steady_clock::now() > deadline) break;
                }
            }
        }
        connected_ = false;
        if (stopping_) break;
        if (callbacks_.down) callbacks_.down(Reason(rc, savedErrno));
        if (wasUp) pauseMs = kFirstPauseMs;
        std::unique_lock<std::mutex> lock(pauseMutex_);
        pauseWake_.wait_for(lock, std::chrono::milliseconds(pauseMs),
                            [this] { return stopping_.load(); });
        pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
}

} // namespace live
