/*
 * Reads the "lab" settings group into a LabSetup: the central store's settings, warnings about
 * readable secrets, broker settings and default labels. For a station reader, the broker then
 * takes the station's name and its topic names are checked. ApplyRunOptions later folds
 * command-line options into the central and broker settings and settles the broker again. Broker
 * problems are recorded in the setup rather than returned, and clearing the host is what leaves
 * the broker off here.
 */
#include "followers/LabSetup.h"

#include "platform/SettingsGroup.h"

namespace followers {

namespace {

// The broker publishes under the station's name, which is the lab's; names that cannot be
// topic levels leave the broker off.
void SettleBroker(LabSetup& setup, const QString& station) {
    setup.broker.station = station;
    // Topic names are checked only when the broker had no earlier problem and is enabled. Any
    // problem, earlier or new, clears the host.
    if (!setup.brokerProblem && setup.broker.enabled()) {
        if (const platform::Status names = live::CheckTopicNames(setup.broker); !names)
            setup.brokerProblem = names.problem();
    }
    if (setup.brokerProblem) setup.broker.host.clear();
}

// The secrets the settings file holds, when users other than its owner can read it: said, and
// the settings used all the same (a password kept elsewhere, or a mode changed, ends it).
QStringList ExposedSecrets(const platform::SettingsGroup& group) {
    QStringList warnings;
    // A file that others cannot read gives no warnings, even when it holds passwords.
    if (!group.FileReadableByOthers()) return warnings;
    const QString path = group.FilePath();
    if (lab::FileHoldsPassword(group))
        warnings << QStringLiteral("the settings file %1 holds the central store's password and "
                                   "other users can read it; make it yours alone (chmod 600 %1), "
                                   "or keep the password in ~/.pgpass")
                        .arg(path);
    if (live::FileHoldsPassword(group))
        warnings << QStringLiteral("the settings file %1 holds broker_password and other users "
                                   "can read it; make it yours alone (chmod 600 %1)")
                        .arg(path);
    return warnings;
}

} // namespace

LabSetup ReadLabSetup(Reader reader) {
    const platform::SettingsGroup group(QStringLiteral("lab"));
    LabSetup setup;
    setup.central = lab::ReadSettings(group);
    setup.warnings = ExposedSecrets(group);
    const platform::Result<live::BrokerSettings> broker = live::ReadBrokerSettings(group);
    // When the broker settings fail to read, the default broker settings stay and the problem is
    // recorded.
    if (broker)
        setup.broker = *broker;
    else
        setup.brokerProblem = broker.problem();
    // Only a station reader settles the broker. The name comes from the central settings when they
    // were read, else from the group.
    if (reader == Reader::Station)
        SettleBroker(setup, setup.central ? setup.central->station : lab::StationName(group));
    lab::DefaultLabels labels = lab::ReadDefaultLabels(group);
    setup.labels = std::move(labels.labels);
    setup.labelProblem = std::move(labels.problem);
    return setup;
}

platform::Status ApplyRunOptions(LabSetup& setup, const QStringList& labArgs,
                                 const QStringList& brokerOptions) {
    // Central settings that failed to read make any run fail with that problem, before any option
    // is looked at.
    if (!setup.central) return setup.central.problem();
    lab::Settings& central = setup.central.value();
    for (qsizetype i = 0; i < labArgs.size(); ++i)
        if (const platform::Result<bool> taken = lab::TakeRunOption(labArgs, &i, &central); !taken)
            return taken.problem();
    if (const platform::Status checked = lab::CheckSettings(central); !checked) return checked;
    // A broker problem left from reading stops here, before any broker option is applied.
    if (setup.brokerProblem) return *setup.brokerProblem;
    // The broker options are name-value pairs; a trailing name without a value is skipped. For
    // example, ["host", "x", "port"] applies only host.
    for (qsizetype i = 0; i + 1 < brokerOptions.size(); i += 2) {
        const platform::Result<bool> applied =
            live::ApplyBrokerOption(setup.broker, brokerOptions[i], brokerOptions[i + 1]);
        if (!applied) return applied.problem();
    }
    // Settled again, since the options may have changed both the broker and the station name.
    SettleBroker(setup, central.station);
    if (setup.brokerProblem) return *setup.brokerProblem;
    return platform::Done();
}

} // namespace followers
