#pragma once

#include "lab/LabSettings.h"
#include "live/BrokerSettings.h"
#include "run/Labels.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace followers {

// What the [lab] group of the settings file (and its environment variables) says about following
// runs, read once for both front ends: the station's one name (the central store's and the
// broker's), the central store, the broker and the labels runs carry. A part that cannot be
// used says why and stays off; the others work.
struct LabSetup {
    std::optional<lab::Settings> central; // none: centralError says why
    QString centralError;
    live::BrokerSettings broker; // no host: no broker (brokerError, when set, says why)
    QString brokerError;
    run::Labels labels; // a value that cannot be used is left out, and labelError says why
    QString labelError;
    QStringList warnings; // said, and the settings used all the same
};

LabSetup ReadLabSetup();

// drenavo-cli run's lab options over the settings: those of the station and its central store
// (lab::TakeRunOption, as given) and those of the broker (name, value, name, value...). The
// station's name they give is the broker's too. Empty when they apply, else what is wrong.
QString ApplyRunOptions(LabSetup& setup, const QStringList& labArgs,
                        const QStringList& brokerOptions);

} // namespace followers
