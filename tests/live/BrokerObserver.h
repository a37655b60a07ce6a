#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// What the broker delivers to an ordinary subscriber, seen through mosquitto_sub: a witness
// that shares no code with the program's own client.
struct SeenMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
    qint64 atMs = 0; // monotonic, when it was read
};

class BrokerObserver {
public:
    ~BrokerObserver();
    // Subscribes to `pattern`; true once the subscription is in place, which a message on
    // `probeTopic` (a topic of its own by default) coming back shows.
    bool Start(int port, const QString& pattern, const QStringList& extraArgs = {},
               const QString& probeTopic = QString());
    void Stop();

    // Waits (serving events) until `found` holds for the messages seen so far.
    bool WaitFor(const std::function<bool(const QList<SeenMessage>&)>& found, int timeoutMs);
    // Waits for a message on `topic` with this payload; its index, or -1.
    int WaitForMessage(const QString& topic, const QByteArray& payload, int timeoutMs);
    // Reads what arrived so far.
    const QList<SeenMessage>& Messages();
    QList<SeenMessage> On(const QString& topic);
    void Clear();

private:
    void Take();

    QProcess process_;
    QByteArray partial_;
    QList<SeenMessage> seen_;
    QList<SeenMessage> probes_;
    QString probe_;
};

// Publishes one message with mosquitto_pub; true when it was delivered to the broker.
bool PublishWithClient(int port, const QString& topic, const QByteArray& payload,
                       const QStringList& extraArgs = {});
