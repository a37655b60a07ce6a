#include "followers/LabSetup.h"

namespace followers {

namespace {

// The broker publishes under the station's name, which is the lab's; names that cannot be
// topic levels leave the broker off.
void SettleBroker(LabSetup& setup) {
    setup.broker.station = setup.central ? setup.central->station : lab::ReadStationName();
    if (setup.brokerError.isEmpty() && setup.broker.enabled())
        setup.brokerError = live::CheckTopicNames(setup.broker);
    if (!setup.brokerError.isEmpty()) setup.broker.host.clear();
}

} // namespace

LabSetup ReadLabSetup() {
    LabSetup setup;
    const lab::ReadResult read = lab::ReadSettings();
    setup.central = read.settings;
    setup.centralError = read.error;
    if (!read.warning.isEmpty()) setup.warnings << read.warning;
    QString warning;
    setup.broker = live::ReadBrokerSettings(&setup.brokerError, &warning);
    if (!warning.isEmpty()) setup.warnings << warning;
    SettleBroker(setup);
    setup.labels = lab::ReadDefaultLabels(&setup.labelError);
    return setup;
}

QString ApplyRunOptions(LabSetup& setup, const QStringList& labArgs,
                        const QStringList& brokerOptions) {
    if (!setup.central) return setup.centralError;
    QString error;
    for (qsizetype i = 0; i < labArgs.size(); ++i)
        if (lab::TakeRunOption(labArgs, &i, &*setup.central, &error) == lab::Option::Bad)
            return error;
    if (const QString why = lab::CheckSettings(*setup.central); !why.isEmpty()) return why;
    if (!setup.brokerError.isEmpty()) return setup.brokerError;
    for (qsizetype i = 0; i + 1 < brokerOptions.size(); i += 2) {
        bool known = false;
        const QString wanted =
            live::ApplyBrokerOption(setup.broker, brokerOptions[i], brokerOptions[i + 1], &known);
        if (!wanted.isEmpty())
            return QStringLiteral("%1: expected %2").arg(brokerOptions[i], wanted);
    }
    SettleBroker(setup);
    return setup.brokerError;
}

} // namespace followers
