/*
 * Streams the lab's live station table to browser pages as Server-Sent Events. Start creates a
 * LabWatch on the broker. Each arriving message marks its station dirty and arms a single-shot 100
 * ms timer, and Flush then sends only the dirty stations' tiles to all clients in one message,
 * while link changes go out at once. Add turns an HTTP responder into a held-open event stream
 * whose first event is the full Snapshot. The client list is pruned when a socket disconnects and
 * also when a write finds the socket gone.
 */
#include "web/LabFeed.h"

#include "live/LabWatch.h"
#include "live/Topics.h"
#include "platform/Clock.h"
#include "platform/Problem.h"

#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace web {

namespace {

// An absent reading becomes JSON null, so the page can tell "no value yet" from a zero.
QJsonValue Num(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}
// A time never set is invalid and becomes null; a valid one becomes epoch milliseconds as a JSON
// number.
QJsonValue Ms(const QDateTime& t) {
    return t.isValid() ? QJsonValue(double(t.toMSecsSinceEpoch())) : QJsonValue();
}
// Compact output has no line breaks, which lets each message go out as a single SSE data line.
QByteArray Compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// The single-letter electrical fields stay null until the station reports them, and the three
// times are epoch milliseconds or null.
QJsonObject TileOf(const live::LabRow& row) {
    return QJsonObject{{QStringLiteral("station"), row.station},
                       {QStringLiteral("status"), row.status},
                       {QStringLiteral("state"), row.state},
                       {QStringLiteral("run"), row.run},
                       {QStringLiteral("reason"), row.reason},
                       {QStringLiteral("V"), Num(row.volts)},
                       {QStringLiteral("A"), Num(row.amps)},
                       {QStringLiteral("W"), Num(row.watts)},
                       {QStringLiteral("Ah"), Num(row.ah)},
                       {QStringLiteral("Wh"), Num(row.wh)},
                       {QStringLiteral("since"), Ms(row.since)},
                       {QStringLiteral("lastSeen"), Ms(row.lastSeen)},
                       {QStringLiteral("valuesAt"), Ms(row.valuesAt)}};
}

LabFeed::LabFeed(live::BrokerSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // Not restarted while running: the first change after a flush starts the 100 ms wait and later
    // ones join it, so a steady stream still goes out about every 100 ms instead of being held
    // off.
    flush_.setSingleShot(true);
    flush_.setInterval(100);
    connect(&flush_, &QTimer::timeout, this, &LabFeed::Flush);
    // A comment line now and then: a page gone without closing its connection is noticed when
    // the write fails, and proxies keep the stream open.
    keepAlive_.setInterval(15000);
    // A line starting with a colon is an SSE comment that browsers ignore; going through Send, it
    // also drops clients whose sockets have closed.
    connect(&keepAlive_, &QTimer::timeout, this, [this] { Send(": alive\n\n"); });
    keepAlive_.start();
}

LabFeed::~LabFeed() = default;

QString LabFeed::Start() {
    // Without a broker the feed stays idle but reports no error; the note then shows in every link
    // message and snapshot.
    if (!settings_.enabled()) {
        note_ = QStringLiteral("no broker is set");
        return {};
    }
    watch_ = std::make_unique<live::LabWatch>(settings_, this, QStringLiteral("drenavo-web"));
    connect(watch_.get(), &live::LabWatch::Arrived, this, [this](const QString& topic) {
        lastMessage_ = platform::Now().toUTC();
        QString station, leaf;
        // Topics that do not split into a station under the prefix mark nothing; they still update
        // lastMessage_ and may start a flush that then finds nothing dirty.
        if (live::SplitStationTopic(settings_.prefix, topic, &station, &leaf))
            dirty_.insert(station);
        if (!flush_.isActive()) flush_.start();
    });
    connect(watch_.get(), &live::LabWatch::LinkChanged, this, [this](bool up, const QString& note) {
        up_ = up;
        note_ = note;
        // Link changes skip the flush delay, so pages learn at once that the broker went down or
        // came back.
        Broadcast(Compact(LinkObject()));
    });
    const platform::Status started = watch_->Start();
    // A failed start still leaves watch_ set, so Snapshot and Flush keep reading its table.
    return started ? QString() : platform::Line(started.problem());
}

QJsonObject LabFeed::LinkObject() const {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("link")},
                       {QStringLiteral("broker"), settings_.enabled()},
                       {QStringLiteral("up"), up_},
                       {QStringLiteral("note"), note_},
                       {QStringLiteral("lastMessage"), Ms(lastMessage_)},
                       {QStringLiteral("now"), Ms(platform::Now().toUTC())}};
}

QByteArray LabFeed::Snapshot() const {
    QJsonArray rows;
    if (watch_)
        for (const live::LabRow& row : watch_->Table().Rows())
            rows.append(TileOf(row));
    QJsonObject o = LinkObject();
    // The link fields are reused with their type overwritten, so one event carries the broker
    // state and the rows; before Start, or without a broker, rows is empty.
    o[QStringLiteral("type")] = QStringLiteral("snapshot");
    o[QStringLiteral("rows")] = rows;
    return Compact(o);
}

void LabFeed::Add(QHttpServerResponder&& responder) {
    // On the heap so its address stays fixed: that address is the key the disconnect handler uses
    // to find this client.
    auto r = std::make_unique<QHttpServerResponder>(std::move(responder));
    r->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    r->writeHeader("Content-Type", "text/event-stream; charset=utf-8");
    r->writeHeader("Cache-Control", "no-store");
    r->writeHeader("X-Content-Type-Options", "nosniff");
    // A page that lost the stream asks again after a second.
    r->writeBody("retry: 1000\n\ndata: " + Snapshot() + "\n\n");
    QTcpSocket* socket = r->socket();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // each update at once
    QHttpServerResponder* key = r.get();
    clients_.push_back(Client{std::move(r), socket});
    // Erasing the Client destroys its responder; Send may already have dropped it, in which case
    // remove_if finds nothing.
    connect(socket, &QTcpSocket::disconnected, this, [this, key] {
        clients_.remove_if([key](const Client& c) { return c.responder.get() == key; });
    });
}

void LabFeed::Flush() {
    if (!watch_ || dirty_.isEmpty()) return;
    QJsonArray rows;
    for (const live::LabRow& row : watch_->Table().Rows())
        if (dirty_.contains(row.station)) rows.append(TileOf(row));
    dirty_.clear();
    Broadcast(Compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("rows")},
                                  {QStringLiteral("rows"), rows},
                                  {QStringLiteral("now"), Ms(platform::Now().toUTC())}}));
}

void LabFeed::Broadcast(const QByteArray& message) {
    // One data line and a blank line end an SSE event; this relies on Compact giving a single
    // line.
    Send("data: " + message + "\n\n");
}

void LabFeed::Send(const QByteArray& bytes) {
    // erase returns the next element, so dead clients can be dropped mid-loop.
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (it->socket.isNull() || it->socket->state() != QAbstractSocket::ConnectedState) {
            it = clients_.erase(it);
            continue;
        }
        it->responder->writeBody(bytes);
        ++it;
    }
}

bool LabFeed::SendStop(const QString& station) {
    // With the link known down no publish is tried and the caller gets false.
    if (!watch_ || !up_) return false;
    return watch_->Publish(live::TopicsFor(settings_.prefix, station).command, "off");
}

bool LabFeed::BrokerUp() const {
    return up_;
}

} // namespace web
