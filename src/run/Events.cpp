/*
 * Gives each way a run can end its one short name, and for a protection stop, a line saying what
 * tripped it.
 */
#include "run/Events.h"

namespace run {

QString EndReasonName(EndReason reason) {
    switch (reason) {
    case EndReason::LoadOff:
        return QStringLiteral("load off");
    case EndReason::Protection:
        return QStringLiteral("tripped");
    case EndReason::Closed:
        return QStringLiteral("window closed");
    case EndReason::Signal:
        return QStringLiteral("signal");
    case EndReason::DisplayLost:
        return QStringLiteral("display lost");
    case EndReason::LineLost:
        return QStringLiteral("line lost");
    case EndReason::Duration:
        return QStringLiteral("duration");
    case EndReason::RemoteStop:
        return QStringLiteral("remote stop");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("unknown");
}

QString EndDetail(const EndInfo& info) {
    if (info.reason != EndReason::Protection) return QString();
    // For example, "3 readings at or below 0.01 V".
    return QStringLiteral("%1 readings at or below %2 V")
        .arg(info.protectCount)
        .arg(info.minimumVolts);
}

} // namespace run
