#pragma once

#include "live/BrokerSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace live {

struct RetainedMessage {
    QString topic;
    QByteArray payload;
};

// Home Assistant's MQTT discovery: one retained config per value of the station's state topic
// (state, V, A, W, Ah, Wh), all as one device whose availability is the station's status; with
// remote stop on, a button that publishes "off" to its command topic. A dashboard that watches
// the discovery prefix picks each station up by itself.
QList<RetainedMessage> DiscoveryMessages(const BrokerSettings& s, const QString& version);

// The station's name as a discovery node id: letters, digits, '_' and '-' only.
QString DiscoveryNodeId(const QString& station);

} // namespace live
