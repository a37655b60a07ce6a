/*
 * Attaches the lab station and the broker publisher to a run session, as the lab setup asks. Each
 * session signal is wired to the follower's handler through a context object. The relay, made
 * inside run::CallOn, is the station's context, while the publisher is moved to the session's
 * thread and serves as its own context. The destructor deletes relay and publisher inside
 * run::CallOn, which cuts their connections, and then deletes the station.
 */
#include "followers/Followers.h"

#include "lab/Station.h"
#include "live/Publisher.h"
#include "run/RunThread.h"
#include "run/Session.h"

namespace followers {

namespace {

// Feeds what the session reports to one follower, on the thread `context` lives on.
template <typename Follower>
void Follow(run::Session& session, QObject* context, Follower* follower) {
    QObject::connect(&session, &run::Session::Started, context,
                     [follower](const run::StartInfo& start) { follower->RunStarted(start); });
    QObject::connect(&session, &run::Session::ReadingTaken, context,
                     [follower](const run::Reading& reading) { follower->ReadingTaken(reading); });
    QObject::connect(&session, &run::Session::LineSilent, context,
                     [follower](bool silent) { follower->LineSilent(silent); });
    QObject::connect(
        &session, &run::Session::LoggingChanged, context,
        [follower](bool logging, const QString& why) { follower->LoggingChanged(logging, why); });
    QObject::connect(&session, &run::Session::Ended, context,
                     [follower](const run::EndInfo& end) { follower->RunEnded(end); });
}

} // namespace

Followers::Followers(run::Session& session, const LabSetup& setup, QObject* parent)
    : QObject(parent), session_(session) {
    // The context of each connection decides where the handlers run, and deleting it disconnects
    // them all.
    run::CallOn(&session_, [this] { relay_ = new QObject; });
    // A station is made only when the central settings were read and name a central store.
    if (setup.central && setup.central->HasCentral()) {
        station_ = new lab::Station(*setup.central, lab::ProgramLog(), this);
        connect(station_, &lab::Station::CentralChanged, this, &Followers::CentralChanged);
        Follow(session_, relay_, station_);
    }
    // Without a broker the constructor ends here and publisher_ stays null, which StationName and
    // BrokerAddress test.
    if (!setup.broker.enabled()) return;
    publisher_ = new live::Publisher(setup.broker);
    // The publisher lives with the run: each reading reaches the broker, and a remote stop the
    // run, however busy the front end is.
    publisher_->moveToThread(session_.thread());
    // A stop that arrives while the session is not polling is ignored, so a late remote stop does
    // nothing.
    publisher_->SetStopHandler([&session] {
        if (session.IsPolling()) session.Stop(run::EndReason::RemoteStop);
    });
    connect(publisher_, &live::Publisher::LinkChanged, this, &Followers::BrokerChanged);
    Follow(session_, publisher_, publisher_);
    // A start that fails is only recorded in brokerProblem_; the station and the run go on.
    run::CallOn(&session_, [this] {
        if (const platform::Status started = publisher_->Start(); !started)
            brokerProblem_ = started.problem();
    });
}

void Followers::WriteOutboxThrough(run::LogWriter* log) {
    if (station_ != nullptr) station_->WriteThrough(log);
}

Followers::~Followers() {
    // Nothing more reaches the followers; the publisher goes where it lives.
    run::CallOn(&session_, [this] {
        delete relay_;
        delete publisher_;
    });
    // Deleted after the relay is gone, so no further session signal reaches it.
    delete station_;
}

QString Followers::StationName() const {
    // With a publisher, the station name comes from the broker settings, even when there is also a
    // station.
    if (publisher_ != nullptr) return publisher_->Settings().station;
    return station_ != nullptr ? station_->Name() : QString();
}

QString Followers::BrokerAddress() const {
    return publisher_ != nullptr ? publisher_->Settings().address() : QString();
}

bool Followers::Drain(int timeoutMs) {
    return station_ == nullptr || station_->Drain(timeoutMs);
}

} // namespace followers
