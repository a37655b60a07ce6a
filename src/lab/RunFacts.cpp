/*
 * Maps each reason a run can end for to its fixed text; a value outside the listed reasons gets
 * "unknown".
 */
#include "lab/RunFacts.h"

namespace lab {

QString EndReasonText(EndReason reason) {
    switch (reason) {
    case EndReason::LoadOff:
        return QStringLiteral("load off");
    case EndReason::Tripped:
        return QStringLiteral("tripped");
    case EndReason::WindowClosed:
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
    // Reached only for a value that matches none of the cases, such as an integer cast to
    // EndReason.
    return QStringLiteral("unknown");
}

} // namespace lab
