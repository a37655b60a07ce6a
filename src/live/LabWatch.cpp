#include "live/LabWatch.h"

#include "platform/Clock.h"

#include <QMetaObject>

namespace live {

LabWatch::LabWatch(BrokerSettings settings, QObject* parent, QString clientIdStem)
    : QObject(parent), settings_(std::move(settings)), clientIdStem_(std::move(clientIdStem)),
      table_(settings_.prefix) {}

LabWatch::~LabWatch() {
    if (client_) client_->Stop();
}

QString LabWatch::Start() {
    if (!settings_.enabled()) return QStringLiteral("no broker is set");
    Client::Callbacks callbacks;
    callbacks.connected = [this] {
        for (const char* leaf : {"status", "state", "reading"})
            client_->Subscribe(settings_.prefix + QStringLiteral("/+/") + QLatin1String(leaf), 0);
        QMetaObject::invokeMethod(
            this, [this] { SetLink(true, QString()); }, Qt::QueuedConnection);
    };
    callbacks.down = [this](const QString& why) {
        const QString note =
            QStringLiteral("MQTT broker %1 unreachable: %2").arg(settings_.address(), why);
        QMetaObject::invokeMethod(
            this, [this, note] { SetLink(false, note); }, Qt::QueuedConnection);
    };
    callbacks.message = [this](const QString& topic, const QByteArray& payload, bool retained) {
        QMetaObject::invokeMethod(
            this,
            [this, topic, payload, retained] {
                table_.Apply(topic, payload, retained, platform::Now());
                emit Arrived(topic);
                emit Changed(retained);
            },
            Qt::QueuedConnection);
    };
    client_ =
        std::make_unique<Client>(settings_, clientIdStem_, std::nullopt, std::move(callbacks));
    const QString error = client_->Start();
    if (!error.isEmpty()) client_.reset();
    return error;
}

bool LabWatch::Publish(const QString& topic, const QByteArray& payload) {
    return client_ && client_->Publish(topic, payload, 1, false);
}

void LabWatch::SetLink(bool up, const QString& note) {
    if (told_ && up == up_) return;
    told_ = true;
    up_ = up;
    note_ = note;
    emit LinkChanged(up, note);
}

} // namespace live
