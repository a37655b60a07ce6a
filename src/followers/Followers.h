#pragma once

#include "followers/LabSetup.h"
#include "platform/Problem.h"

#include <QObject>
#include <QString>
#include <optional>

namespace run {
class LogWriter;
class Session;
} // namespace run
namespace lab {
class Station;
}
namespace live {
class Publisher;
}

namespace followers {

// Everything that follows a run beside its front end, attached once for both front ends: the
// lab's station (the run kept in the log's outbox and uploaded to the central store) when the
// setup names a central store, and the station's live state on the broker when it names one.
// Each takes what the session reports on the session's thread, as the session reports it: the
// run id made at the start, the readings, a silent line, failed logging and the end. A remote
// stop from the broker stops the run as "Load OFF" does (run::Session::Stop): the front end sees
// it as the session's end, as any other.
//
// Made and destroyed on the front end's thread, before the session goes.
class Followers : public QObject {
    Q_OBJECT
public:
    Followers(run::Session& session, const LabSetup& setup, QObject* parent = nullptr);
    // Detaches from the session; the publisher says "offline", and the station stops once what
    // it was told is in the outbox.
    ~Followers() override;

    lab::Station* Station() const { return station_; }
    // The station writes its outbox through the run's own log writer from now on: each
    // reading's outbox row in the reading's own transaction (lab::Station::WriteThrough). Before
    // the first run; nothing without a station.
    void WriteOutboxThrough(run::LogWriter* log);
    live::Publisher* Publisher() const { return publisher_; }
    // The station's name while a station or a publisher follows the runs, else empty; the
    // broker's address ("mqtt://host:port") while a publisher does.
    QString StationName() const;
    QString BrokerAddress() const;
    // Why the broker side could not start, when it could not (the rest works all the same).
    const std::optional<platform::Problem>& BrokerProblem() const { return brokerProblem_; }

    // Waits (at most timeoutMs) until the station's outbox holds all it was told and the central
    // store has it; true also without a station. For a program about to end.
    bool Drain(int timeoutMs);

signals:
    // The central store (or the outbox) became unreachable or reachable again.
    void CentralChanged(bool reachable, const QString& note);
    // The broker became reachable, or not (with one line on why).
    void BrokerChanged(bool up, const QString& note);

private:
    run::Session& session_;
    QObject* relay_ = nullptr; // on the session's thread: the station is told there
    lab::Station* station_ = nullptr;
    live::Publisher* publisher_ = nullptr; // lives on the session's thread
    std::optional<platform::Problem> brokerProblem_;
};

} // namespace followers
