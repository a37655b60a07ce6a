/*
 * Wires a run session's signals to a station's publisher, so that each part of a run reaches the
 * broker: its start with a run id, each reading as a reading message, a silent line and logging
 * changes as events, and its end with a name and a detail. Each connection has the publisher as
 * its context object, so it goes when the publisher is destroyed. The lambdas hold the publisher,
 * and for the end the session, by reference.
 */
#include "live/RunAttach.h"

#include "live/Publisher.h"
#include "run/Events.h"
#include "run/Session.h"

#include <QUuid>

namespace live {

namespace {

// The names the lab gives the ends of a run, the same in its state topic and its central store.
QString EndName(run::EndReason reason) {
    // A reason not named in the switch gets an empty name.
    switch (reason) {
    case run::EndReason::LoadOff:
        return QStringLiteral("load off");
    case run::EndReason::Protection:
        return QStringLiteral("tripped");
    case run::EndReason::Closed:
        return QStringLiteral("window closed");
    case run::EndReason::Signal:
        return QStringLiteral("signal");
    case run::EndReason::DisplayLost:
        return QStringLiteral("display lost");
    case run::EndReason::LineLost:
        return QStringLiteral("line lost");
    case run::EndReason::Duration:
        return QStringLiteral("duration");
    case run::EndReason::RemoteStop:
        return QStringLiteral("remote stop");
    }
    return QString();
}

} // namespace

void Attach(run::Session& session, Publisher& publisher, std::function<QString()> runId) {
    QObject::connect(&session, &run::Session::Started, &publisher,
                     [&publisher, runId](const run::StartInfo& info) {
                         // The run id is the caller's function's when one was given; else the
                         // session's own id, or a fresh UUID when that is null, written without
                         // braces.
                         publisher.RunStarted(
                             runId ? runId()
                                   : (info.runId.isNull() ? QUuid::createUuid() : info.runId)
                                         .toString(QUuid::WithoutBraces),
                             info.at, info.labels);
                     });
    QObject::connect(&session, &run::Session::ReadingTaken, &publisher,
                     [&publisher](const run::Reading& r) {
                         // The values stay in the reply's raw units (milliamps, millivolts,
                         // deciwatts), in the order current, voltage, power.
                         ReadingMessage m;
                         m.index = r.index;
                         m.values = {r.fields.currentMilliamps, r.fields.voltageMillivolts,
                                     r.fields.powerDeciwatts};
                         m.ah = r.ampHours;
                         m.wh = r.wattHours;
                         m.at = r.at;
                         publisher.Reading(m);
                     });
    QObject::connect(&session, &run::Session::LineSilent, &publisher, [&publisher](bool silent) {
        publisher.Event(silent ? QStringLiteral("no reply") : QStringLiteral("replying"),
                        QString());
    });
    QObject::connect(
        &session, &run::Session::LoggingChanged, &publisher, [&publisher](bool logging) {
            publisher.Event(logging ? QStringLiteral("logging") : QStringLiteral("not logged"),
                            QString());
        });
    QObject::connect(&session, &run::Session::Ended, &publisher,
                     [&publisher, &session](const run::EndInfo& info) {
                         // An end reported after polling had already stopped ended no run, so
                         // nothing is published for it.
                         if (!info.wasPolling) return;
                         QString detail;
                         // Only a protection trip gets a detail: for example, a protectCount of 3
                         // and a minimum of 2.5 V give "3 readings at or below 2.5 V".
                         if (info.reason == run::EndReason::Protection)
                             detail = QStringLiteral("%1 readings at or below %2 V")
                                          .arg(info.protectCount)
                                          .arg(session.limits().minimumVolts);
                         // The first argument says whether the run tripped; the end's name comes
                         // from EndName.
                         publisher.RunEnded(info.reason == run::EndReason::Protection,
                                            EndName(info.reason), detail, info.at, info.ampHours,
                                            info.wattHours);
                     });
}

} // namespace live
