#pragma once

#include "live/BrokerSettings.h"
#include "live/Client.h"
#include "live/Payloads.h"
#include "live/Topics.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace live {

// A station's live state on the broker: its status (online, or offline by its last will), its
// run's state, its readings a few times a second, and its events; with remote stop on, the
// stop requests it takes from its command topic.
//
// Every method is called on the thread that owns the object (the poll's), returns at once and
// never waits on the network: the broker may be down, slow or refusing, and the run goes on.
// Readings are dropped while there is no connection; the retained topics (status, state,
// discovery) are sent again at every connect, so a restarted broker that lost them, or a
// station that was cut off, shows the present state again. Events (QoS 1) wait while there is
// no connection, the last kMaxWaitingEvents of them, and go out in order at the next connect:
// a run started before the broker answered still tells that it started.
class Publisher : public QObject {
    Q_OBJECT
public:
    enum class Link { Off, Connecting, Up, Down };

    static constexpr std::int64_t kReadingGapMs = 200; // at most 5 readings a second
    static constexpr std::int64_t kStateGapMs = 1000;  // the state's values once a second
    static constexpr int kMaxWaitingEvents = 300;

    // `version` goes into the discovery configs; empty: this program's.
    explicit Publisher(BrokerSettings settings, QString version = QString(),
                       QObject* parent = nullptr);
    ~Publisher() override;

    // What a remote stop does (the window's "Load OFF", the command line's end of run). Only
    // used with remote stop on in the settings.
    void SetStopHandler(std::function<void()> stop);

    // Starts connecting in the background; the problem says why the settings cannot be used.
    // The run goes on either way.
    platform::Status Start();
    // Says "offline" and leaves the broker.
    void Stop();

    // What a run::Session reports, as it reports it (the run's id as the broker shows it).
    void RunStarted(const run::StartInfo& start);
    void RunStarted(const QString& runId, const QDateTime& start,
                    const run::Labels& labels = run::Labels());
    void ReadingTaken(const run::Reading& reading);
    void LineSilent(bool silent);
    void LoggingChanged(bool logging, const QString& why);
    // An end that ended nothing (polling had stopped already) is no end of a run.
    void RunEnded(const run::EndInfo& end);
    // A happening of the run: "no reply", "replying", "not logged", "logging"...
    void Event(const QString& kind, const QString& detail);

    Link LinkState() const { return link_; }
    // Events waiting for a connection, and those given up because more than kMaxWaitingEvents
    // waited.
    int WaitingEvents() const;
    std::int64_t DroppedEvents() const;
    // Empty while connected; else one line on why not, naming the broker, never a password.
    QString LinkNote() const { return note_; }
    const BrokerSettings& Settings() const { return settings_; }
    const Topics& TopicNames() const { return topics_; }

signals:
    // Once per change between reachable and not.
    void LinkChanged(bool up, const QString& note);
    // A message on the command topic other than a stop; it was not acted on.
    void CommandIgnored(const QString& payload);
    void RemoteStopRequested();

private:
    void OnConnected();
    void OnMessage(const QString& topic, const QByteArray& payload, bool retained);
    void SetLink(Link link, const QString& note);
    void PublishState();
    void PublishEvent(const QString& kind, const QString& detail);
    void SendWaitingEvents();
    void FlushState();

    BrokerSettings settings_;
    QString version_;
    Topics topics_;
    std::unique_ptr<Client> client_;
    std::function<void()> stop_;
    Link link_ = Link::Off;
    QString note_;
    RateGate readingGate_{kReadingGapMs};
    RateGate stateGate_{kStateGapMs};
    // Sends the values the gate held back once it opens, so the kept state is never more than
    // a second behind the last reading, also when the readings stop.
    QTimer stateFlush_;
    bool stateBehind_ = false;
    StationState state_;
    // Events not yet handed to the connection, oldest first; sent once a connect has sent the
    // kept topics.
    std::deque<QByteArray> waitingEvents_;
    bool eventsFlow_ = false; // connected, and what waited has been sent
    std::int64_t droppedEvents_ = 0;
};

} // namespace live
