#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace run {
class LogWriter;
class Session;
} // namespace run
namespace lab {
class Station;
}

namespace cli {

// A run of drenavo-cli as a station of a lab: the [lab] settings with the run's lab options over
// them, and, when they name a central store, a station attached to the run that keeps and
// uploads it. Its notes (store unreachable, reachable again) go to stderr as one line each.
class LabRun : public QObject {
    Q_OBJECT
public:
    // Nothing (and *error set) when the settings cannot be used; a LabRun that does nothing
    // when they name no central store. The station writes its outbox through `log`, the run's
    // own log writer (null: a writer of the station's own).
    static std::unique_ptr<LabRun> Attach(run::Session& session, const QStringList& labArgs,
                                          QString* error, run::LogWriter* log = nullptr);
    // Gives the upload a few seconds to take the end of the run, then stops it; what is left
    // goes with the next run of this station.
    ~LabRun() override;

private:
    LabRun() = default;
    std::unique_ptr<lab::Station> station_;
};

} // namespace cli
