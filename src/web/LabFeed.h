#pragma once

#include "live/BrokerSettings.h"
#include "live/LabTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <list>
#include <memory>

class QHttpServerResponder;

namespace live {
class LabWatch;
}

// The lab's tiles, live: every station under the prefix as the broker tells it, pushed to each
// open page as Server-Sent Events (the browser reconnects by itself and is sent the whole lab
// again). Changes are gathered for a tenth of a second and sent as one
// message, so a hundred stations at five readings a second cost a few messages a second.
namespace web {

// One station as the page's tile shows it.
QJsonObject TileOf(const live::LabRow& row);

class LabFeed : public QObject {
    Q_OBJECT
public:
    explicit LabFeed(live::BrokerSettings settings, QObject* parent = nullptr);
    ~LabFeed() override;

    // Starts following the broker; an empty text, else why the settings cannot be used.
    QString Start();
    // Takes a page's event stream: it gets the whole lab at once, then every change.
    void Add(QHttpServerResponder&& responder);
    // Every station and the broker's state, as the first message to a page.
    QByteArray Snapshot() const;
    // Sends "off" to the station's command topic; false when the broker is out of reach.
    bool SendStop(const QString& station);
    bool BrokerUp() const;
    int Clients() const { return int(clients_.size()); }

private:
    void Flush();
    void Broadcast(const QByteArray& message);
    void Send(const QByteArray& bytes);
    QJsonObject LinkObject() const;

    live::BrokerSettings settings_;
    std::unique_ptr<live::LabWatch> watch_;
    struct Client {
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket; // gone with the connection
    };
    std::list<Client> clients_;
    QTimer keepAlive_;
    QSet<QString> dirty_;
    QTimer flush_;
    QDateTime lastMessage_; // UTC; when the broker last sent anything
    bool up_ = false;
    QString note_;
};

} // namespace web
