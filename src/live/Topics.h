#pragma once

#include <QByteArray>
#include <QString>

namespace live {

// The topics of one station under the lab's prefix. They are plain MQTT topic names, so any
// MQTT 3.1.1 or 5 broker (a cluster included) carries them.
struct Topics {
    QString status;  // retained "online" / "offline"; the last will says "offline"
    QString state;   // retained JSON: where the station's run stands
    QString reading; // JSON, a few per second at most, not kept
    QString event;   // JSON, one per happening
    QString command; // subscribed only with remote stop on
};

Topics TopicsFor(const QString& prefix, const QString& station);

// Splits "<prefix>/<station>/<leaf>" into its station and leaf. False for a topic of another
// shape.
bool SplitStationTopic(const QString& prefix, const QString& topic, QString* station,
                       QString* leaf);

// What a message on the command topic asks. Only a stop is ever acted on: it is the one request
// that can never make a load unsafe. Everything else, however it is spelled, is ignored.
enum class Command { Stop, Ignored };
Command ClassifyCommand(const QByteArray& payload);

// A payload fit to quote in an event: at most `limit` characters, control characters shown as
// '?', and a note when it was cut.
QString QuotePayload(const QByteArray& payload, int limit = 64);

} // namespace live
