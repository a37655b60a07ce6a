/*
 * Watches an MQTT broker through a mosquitto_sub child process and keeps each message it prints as
 * a SeenMessage; mosquitto_pub sends the messages. Start subscribes to a pattern and to a probe
 * topic of the observer's own, then publishes probes until one comes back. Take drains the
 * process's output into whole lines, sending probe messages to probes_ and all others to seen_.
 * Messages, On, Clear and WaitFor each call Take first, so output is read only when one of them is
 * asked.
 */
#include "BrokerObserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

namespace {

// The clock starts the first time this is called, so atMs values can only be compared with each
// other.
qint64 NowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

BrokerObserver::~BrokerObserver() {
    Stop();
}

bool BrokerObserver::Start(int port, const QString& pattern, const QStringList& extraArgs,
                           const QString& probeTopic) {
    // One line a message: retained flag, topic, payload as hex (payloads may hold anything).
    // It also listens on a probe topic of its own, and is ready once a probe came back: only
    // then is it sure to see what is published next.
    probe_ =
        probeTopic.isEmpty() ? QStringLiteral("observer-probe/%1").arg(quintptr(this)) : probeTopic;
    const QString& probe = probe_;
    process_.start(QStringLiteral("mosquitto_sub"),
                   QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("-p"), QString::number(port), QStringLiteral("-t"),
                               pattern, QStringLiteral("-t"), probe, QStringLiteral("-F"),
                               QStringLiteral("%r %t %x")} +
                       extraArgs);
    if (!process_.waitForStarted(5000)) return false;
    // mosquitto_sub with --retained-only prints only retained messages, so a fresh probe would
    // never come back and readiness cannot be checked.
    if (extraArgs.contains(QStringLiteral("--retained-only"))) return true;
    // The predicate ignores its argument because Take puts probes in probes_, not in the seen_
    // list that WaitFor passes.
    auto probed = [&](const QList<SeenMessage>&) {
        for (const SeenMessage& m : probes_)
            if (m.topic == probe) return true;
        return false;
    };
    // Up to 50 probes with 100 ms of waiting each: about five seconds before giving up.
    for (int attempt = 0; attempt < 50; ++attempt) {
        PublishWithClient(port, probe, "probe", extraArgs);
        if (WaitFor(probed, 100)) return true;
    }
    return false;
}

void BrokerObserver::Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

void BrokerObserver::Take() {
    // partial_ keeps an unfinished last line until a later read completes it.
    partial_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = partial_.indexOf('\n')) >= 0) {
        const QByteArray line = partial_.left(end);
        partial_.remove(0, end + 1);
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2) continue;
        SeenMessage m;
        m.retained = parts[0] == "1";
        m.topic = QString::fromUtf8(parts[1]);
        // A line with no third field gives an empty payload.
        m.payload = parts.size() > 2 ? QByteArray::fromHex(parts[2]) : QByteArray();
        m.atMs = NowMs();
        (m.topic == probe_ ? probes_ : seen_).append(m);
    }
}

// The reference stays valid until the next Take or Clear changes seen_.
const QList<SeenMessage>& BrokerObserver::Messages() {
    Take();
    return seen_;
}

QList<SeenMessage> BrokerObserver::On(const QString& topic) {
    QList<SeenMessage> out;
    for (const SeenMessage& m : Messages())
        if (m.topic == topic) out.append(m);
    return out;
}

void BrokerObserver::Clear() {
    // Draining first also drops messages already waiting in the pipe, so they cannot surface after
    // the clear.
    Take();
    seen_.clear();
}

bool BrokerObserver::WaitFor(const std::function<bool(const QList<SeenMessage>&)>& found,
                             int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (found(Messages())) return true;
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Blocks for at most 10 ms for new output before the predicate is checked again.
        process_.waitForReadyRead(10);
    }
}

// Returns the match's index in Messages(), or -1 on timeout. A later Clear makes that index
// meaningless.
int BrokerObserver::WaitForMessage(const QString& topic, const QByteArray& payload, int timeoutMs) {
    int index = -1;
    WaitFor(
        [&](const QList<SeenMessage>& all) {
            for (int i = 0; i < all.size(); ++i)
                if (all[i].topic == topic && all[i].payload == payload) {
                    index = i;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return index;
}

bool PublishWithClient(int port, const QString& topic, const QByteArray& payload,
                       const QStringList& extraArgs) {
    // Blocks until mosquitto_pub exits and sends with QoS 1. It is true only for exit code 0;
    // QProcess::execute gives negative values when the program cannot start or crashes.
    return QProcess::execute(QStringLiteral("mosquitto_pub"),
                             QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                         QStringLiteral("-p"), QString::number(port),
                                         QStringLiteral("-q"), QStringLiteral("1"),
                                         QStringLiteral("-t"), topic, QStringLiteral("-m"),
                                         QString::fromUtf8(payload)} +
                                 extraArgs) == 0;
}
