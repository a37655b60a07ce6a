/*
 * Follows every station under the prefix read-only. On each (re)connect it subscribes at QoS 0 to
 * the status, state and reading leaves of prefix/+/. It feeds each message into the LabTable with
 * the local time of arrival, then signals Arrived and Changed. Link changes go through SetLink, so
 * listeners hear only transitions. The client is created with no will.
 */
#include "live/LabWatch.h"

#include "platform/Clock.h"

namespace live {

LabWatch::LabWatch(BrokerSettings settings, QObject* parent, QString clientIdStem)
    : QObject(parent), settings_(std::move(settings)), clientIdStem_(std::move(clientIdStem)),
      table_(settings_.prefix) {}

LabWatch::~LabWatch() {
    if (client_) client_->Stop();
}

platform::Status LabWatch::Start() {
    if (!settings_.enabled()) return NoBroker();
    Client::Callbacks callbacks;
    // Runs on every connect, because the subscriptions are made anew for each connection.
    callbacks.connected = [this] {
        for (const char* leaf : {"status", "state", "reading"})
            client_->Subscribe(settings_.prefix + QStringLiteral("/+/") + QLatin1String(leaf), 0);
        SetLink(true, QString());
    };
    callbacks.down = [this](const QString& why) {
        SetLink(false,
                QStringLiteral("MQTT broker %1 unreachable: %2").arg(settings_.address(), why));
    };
    callbacks.message = [this](const QString& topic, const QByteArray& payload, bool retained) {
        table_.Apply(topic, payload, retained, platform::Now());
        emit Arrived(topic);
        emit Changed(retained);
    };
    client_ = std::make_unique<Client>(settings_, clientIdStem_, std::nullopt, std::move(callbacks),
                                       this);
    platform::Status started = client_->Start();
    // After a failed start there is no client, so Publish returns false and the destructor has
    // nothing to stop.
    if (!started) client_.reset();
    return started;
}

bool LabWatch::Publish(const QString& topic, const QByteArray& payload) {
    return client_ && client_->Publish(topic, payload, 1, false);
}

void LabWatch::SetLink(bool up, const QString& note) {
    // The note is stored and signalled only on a transition, so repeated down callbacks keep the
    // first reason.
    if (!link_.Changed(up)) return;
    note_ = note;
    emit LinkChanged(up, note);
}

} // namespace live
