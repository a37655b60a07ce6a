/*
 * Station side of the broker link. One Client carries a last will of retained "offline" on the
 * status topic. On each connect, OnConnected sends status "online", the current state and, if
 * enabled, the discovery configs, subscribes to the command topic when remote stop is on, and then
 * drains queued events. The run hooks update state_ and publish it through two RateGates; a timer
 * flushes a state that was held back. Events are queued with their own time and sent in order once
 * connected. Commands are acted on only if they arrive live and are classed as Stop.
 */
#include "live/Publisher.h"

#include "live/Discovery.h"
#include "platform/Clock.h"

#include <QUuid>

namespace live {

namespace {

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");

} // namespace

Publisher::Publisher(BrokerSettings settings, QString version, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      version_(version.isEmpty() ? QStringLiteral(DRENAVO_VERSION) : std::move(version)),
      topics_(TopicsFor(settings_.prefix, settings_.station)) {
    // Single-shot, because FlushState re-arms it itself when the gate still holds.
    stateFlush_.setSingleShot(true);
    connect(&stateFlush_, &QTimer::timeout, this, &Publisher::FlushState);
}

Publisher::~Publisher() {
    Stop();
}

void Publisher::SetStopHandler(std::function<void()> stop) {
    stop_ = std::move(stop);
}

platform::Status Publisher::Start() {
    // A second Start while a client exists is a no-op that still reports success.
    if (client_) return platform::Done();
    if (!settings_.enabled()) return NoBroker();
    if (platform::Status names = CheckTopicNames(settings_); !names) return names;
    // Sets times on the idle state, so the first state payload carries valid since/at values.
    state_.since = state_.at = platform::Now();
    Client::Callbacks callbacks;
    callbacks.connected = [this] { OnConnected(); };
    callbacks.down = [this](const QString& why) {
        // Holds events back from here until OnConnected has sent status and state again.
        eventsFlow_ = false;
        SetLink(Link::Down,
                QStringLiteral("MQTT broker %1 unreachable: %2").arg(settings_.address(), why));
    };
    callbacks.message = [this](const QString& topic, const QByteArray& payload, bool retained) {
        OnMessage(topic, payload, retained);
    };
    client_ = std::make_unique<Client>(settings_, QStringLiteral("drenavo-") + settings_.station,
                                       Client::Will{topics_.status, kOffline}, std::move(callbacks),
                                       this);
    platform::Status started = client_->Start();
    if (!started) {
        client_.reset();
        return started;
    }
    // Set without a signal; the first LinkChanged comes from the up or down callback.
    link_ = Link::Connecting;
    return platform::Done();
}

void Publisher::Stop() {
    if (!client_) return;
    // A goodbye is not a death: the broker sends no last will for it, so "offline" goes out here.
    client_->Stop(Client::Will{topics_.status, kOffline});
    client_.reset();
    link_ = Link::Off;
}

void Publisher::OnConnected() {
    // Status, state and discovery go out before the queued events, so a subscriber sees "online"
    // and the current state first. Their Publish results are not checked, so they are lost if the
    // client refuses them.
    client_->Publish(topics_.status, kOnline, 1, true);
    PublishState();
    if (settings_.discovery)
        for (const RetainedMessage& m : DiscoveryMessages(settings_, version_))
            client_->Publish(m.topic, m.payload, 1, true);
    if (settings_.remoteStop) client_->Subscribe(topics_.command, 1);
    eventsFlow_ = true;
    SendWaitingEvents();
    SetLink(Link::Up, QString());
}

void Publisher::SetLink(Link link, const QString& note) {
    // After Stop there is no client, so late changes emit nothing; a repeated link value is
    // suppressed.
    if (!client_ || link == link_) return;
    link_ = link;
    note_ = note;
    emit LinkChanged(link == Link::Up, note);
}

void Publisher::PublishState() {
    // While disconnected nothing is sent; OnConnected later publishes the newest state_, so the
    // retained state catches up.
    if (client_ && client_->Connected())
        client_->Publish(topics_.state, StatePayload(state_), 1, true);
}

void Publisher::PublishEvent(const QString& kind, const QString& detail) {
    if (!client_) return;
    // Made now, with the time it happened; sent now or at the next connect, after any older.
    waitingEvents_.push_back(EventPayload(kind, state_.run, detail, platform::Now()));
    // Oldest first: with a limit of N, the (N+1)th event drops the front one and adds 1 to
    // droppedEvents_.
    while (int(waitingEvents_.size()) > kMaxWaitingEvents) {
        waitingEvents_.pop_front();
        ++droppedEvents_;
    }
    SendWaitingEvents();
}

void Publisher::SendWaitingEvents() {
    while (eventsFlow_ && !waitingEvents_.empty() && client_ && client_->Connected()) {
        // Stops at the first refused publish (for example when too many are unacknowledged) and
        // keeps that event at the front, so order holds when it is retried on the next event or
        // connect.
        if (!client_->Publish(topics_.event, waitingEvents_.front(), 1, false)) return;
        waitingEvents_.pop_front();
    }
}

int Publisher::WaitingEvents() const {
    return int(waitingEvents_.size());
}

std::int64_t Publisher::DroppedEvents() const {
    return droppedEvents_;
}

void Publisher::RunStarted(const run::StartInfo& start) {
    RunStarted(start.runId.toString(QUuid::WithoutBraces), start.at, start.labels);
}

void Publisher::RunStarted(const QString& runId, const QDateTime& start,
                           const run::Labels& labels) {
    // A whole new state, so values, reason, Ah and Wh from the previous run are cleared.
    state_ = StationState{};
    state_.state = RunState::Running;
    state_.run = runId;
    state_.labels = labels;
    state_.since = state_.at = start;
    PublishState();
    // The state was just published, so stateGate_ is marked as passed now and the next state waits
    // a full gap; the reset readingGate_ lets the first reading straight through.
    readingGate_.Reset();
    stateGate_.Reset();
    stateGate_.Pass(platform::MonotonicMs());
    stateBehind_ = false;
    PublishEvent(QStringLiteral("started"), QString());
}

void Publisher::ReadingTaken(const run::Reading& reading) {
    const std::int64_t now = platform::MonotonicMs();
    const bool sendReading = readingGate_.Pass(now);
    // Both gates are consulted, and state_ is updated, even while disconnected, so pacing and the
    // latest values continue.
    const bool sendState = stateGate_.Pass(now);
    state_.values = reading.fields;
    state_.ah = reading.ampHours;
    state_.wh = reading.wattHours;
    state_.at = reading.at;
    stateBehind_ = !sendState;
    // With a 1000 ms gap last passed at t=0, a reading at t=300 arms the timer for 700 ms; only
    // one flush is pending at a time.
    if (stateBehind_ && !stateFlush_.isActive())
        stateFlush_.start(int(stateGate_.RemainingMs(now)));
    // Readings taken while disconnected are dropped, not queued; only the state catches up at
    // connect.
    if (!client_ || !client_->Connected()) return;
    if (sendReading)
        client_->Publish(topics_.reading, ReadingPayload(state_.run, reading), 0, false);
    if (sendState) PublishState();
}

void Publisher::FlushState() {
    if (!stateBehind_) return;
    const std::int64_t now = platform::MonotonicMs();
    // The gate may already have passed again since the timer was armed, so the flush waits out the
    // rest of the gap.
    if (!stateGate_.Pass(now)) {
        stateFlush_.start(int(stateGate_.RemainingMs(now)));
        return;
    }
    stateBehind_ = false;
    PublishState();
}

void Publisher::Event(const QString& kind, const QString& detail) {
    PublishEvent(kind, detail);
}

void Publisher::LineSilent(bool silent) {
    PublishEvent(silent ? QStringLiteral("no reply") : QStringLiteral("replying"), QString());
}

void Publisher::LoggingChanged(bool logging, const QString&) {
    PublishEvent(logging ? QStringLiteral("logging") : QStringLiteral("not logged"), QString());
}

void Publisher::RunEnded(const run::EndInfo& end) {
    // A run that never polled publishes neither state nor event.
    if (!end.wasPolling) return;
    const bool tripped = end.reason == run::EndReason::Protection;
    const QString reason = run::EndReasonName(end.reason);
    const QString detail = run::EndDetail(end);
    state_.state = tripped ? RunState::Tripped : RunState::Done;
    state_.reason = reason;
    state_.ah = end.ampHours;
    state_.wh = end.wattHours;
    state_.since = state_.at = end.at;
    // Clears any pending flush: the final state goes out now, and the timer will find nothing to
    // send.
    stateBehind_ = false;
    PublishState();
    // The detail is the reason alone, or "reason: detail" when EndDetail has text.
    PublishEvent(tripped ? QStringLiteral("tripped") : QStringLiteral("ended"),
                 detail.isEmpty() ? reason : reason + QStringLiteral(": ") + detail);
}

void Publisher::OnMessage(const QString& topic, const QByteArray& payload, bool retained) {
    // Any other topic, or any message at all when remote stop is off, is ignored silently.
    if (!settings_.remoteStop || topic != topics_.command) return;
    // A kept (retained) command would stop every later run the moment the station connects:
    // only a request made now is acted on.
    if (retained) {
        PublishEvent(QStringLiteral("command ignored"),
                     QStringLiteral("retained message \"%1\"").arg(QuotePayload(payload)));
        emit CommandIgnored(QuotePayload(payload));
        return;
    }
    // Anything not classed as a stop is reported with its quoted payload and otherwise ignored.
    if (ClassifyCommand(payload) != Command::Stop) {
        PublishEvent(QStringLiteral("command ignored"),
                     QStringLiteral("\"%1\"").arg(QuotePayload(payload)));
        emit CommandIgnored(QuotePayload(payload));
        return;
    }
    PublishEvent(QStringLiteral("remote stop"), QString());
    emit RemoteStopRequested();
    // The signal is emitted before the optional handler is called.
    if (stop_) stop_();
}

} // namespace live
