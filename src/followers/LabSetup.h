#pragma once

#include "lab/LabSettings.h"
#include "live/BrokerSettings.h"
#include "platform/Problem.h"
#include "run/Labels.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace followers {

// What the [lab] group of the settings file (and its environment variables) says about following
// runs, read once for both front ends: the station's one name (the central store's and the
// broker's), the central store, the broker and the labels runs carry. A part that cannot be
// used says why (a platform::Problem, a Fault naming the setting) and stays off; the others work.
struct LabSetup {
    platform::Result<lab::Settings> central = lab::Settings{};
    live::BrokerSettings broker; // no host: no broker (brokerProblem, when set, says why)
    std::optional<platform::Problem> brokerProblem;
    run::Labels labels; // a value that cannot be used is left out, and labelProblem says why
    std::optional<platform::Problem> labelProblem;
    QStringList warnings; // said, and the settings used all the same
};

// Who reads the group: a station, whose broker publishes under the station's name (a name that
// cannot be a topic level leaves the broker off), or a watcher of the lab that publishes nothing
// (drenavo-cli lab), whose broker the station's name does not concern.
enum class Reader { Station, Watcher };

// The one reading of [lab]: one look at the settings file and the environment, through which
// lab's keys and live's are taken, and one check that a file holding a password (the central
// store's or the broker's) is its owner's alone.
LabSetup ReadLabSetup(Reader reader = Reader::Station);

// drenavo-cli run's lab options over the settings: those of the station and its central store
// (lab::TakeRunOption, as given) and those of the broker (name, value, name, value...). The
// station's name they give is the broker's too. The problem: a part of the settings that cannot
// be used, or an option whose value cannot.
platform::Status ApplyRunOptions(LabSetup& setup, const QStringList& labArgs,
                                 const QStringList& brokerOptions);

} // namespace followers
