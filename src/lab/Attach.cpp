/*
 * Turns a run::Session's signals into calls on a list of RunObserver objects, translating each
 * session record into the lab's own RunStart, Reading, RunEnd and end reason. The Attachment is a
 * child of the session, so Qt deletes it and its connections with the session. Observers that are
 * QObjects remove themselves when destroyed, and Detach removes any other. Every handler walks the
 * same observers_ list in order, so all observers see each event in the same sequence.
 */
#include "lab/Attach.h"

#include "run/Session.h"

namespace lab {

namespace {

// Maps the session's end reasons one to one onto the lab's; Protection becomes Tripped and Closed
// becomes WindowClosed.
EndReason ReasonOf(run::EndReason reason) {
    switch (reason) {
    case run::EndReason::LoadOff:
        return EndReason::LoadOff;
    case run::EndReason::Protection:
        return EndReason::Tripped;
    case run::EndReason::Closed:
        return EndReason::WindowClosed;
    case run::EndReason::Signal:
        return EndReason::Signal;
    case run::EndReason::DisplayLost:
        return EndReason::DisplayLost;
    case run::EndReason::LineLost:
        return EndReason::LineLost;
    case run::EndReason::Duration:
        return EndReason::Duration;
    case run::EndReason::RemoteStop:
        return EndReason::RemoteStop;
    }
    // Reached only for a value outside the listed enumerators, which is then reported as LoadOff.
    return EndReason::LoadOff;
}

} // namespace

Attachment::Attachment(run::Session& session, QList<RunObserver*> observers)
    : QObject(&session), observers_(std::move(observers)) {
    observers_.removeAll(nullptr);
    // An observer that is a QObject leaves by itself when it goes before the session.
    for (RunObserver* o : observers_)
        if (auto* object = dynamic_cast<QObject*>(o))
            connect(object, &QObject::destroyed, this, [this, o] { observers_.removeAll(o); });
    connect(&session, &run::Session::Started, this, [this](const run::StartInfo& s) {
        // The RunStart is built once before the loop, so a session without an id gets one fresh
        // uuid that every observer shares.
        const RunStart start{s.runId.isNull() ? QUuid::createUuid() : s.runId, s.at, s.intervalMs,
                             s.minimumVolts, s.labels};
        for (RunObserver* o : observers_)
            o->RunStarted(start);
    });
    connect(&session, &run::Session::ReadingTaken, this, [this](const run::Reading& r) {
        const Reading reading{r.index, r.fields, r.at, r.logged, r.ampHours, r.wattHours};
        for (RunObserver* o : observers_)
            o->ReadingTaken(reading);
    });
    connect(&session, &run::Session::LineSilent, this, [this](bool silent) {
        for (RunObserver* o : observers_)
            silent ? o->LineSilent(QStringLiteral("the load does not answer")) : o->LineAnswering();
    });
    connect(
        &session, &run::Session::LoggingChanged, this, [this](bool logging, const QString& why) {
            const QString reason =
                why.isEmpty() ? QStringLiteral("a reading could not be written to the log") : why;
            for (RunObserver* o : observers_)
                logging ? o->LoggingResumed() : o->LoggingFailed(reason);
        });
    connect(&session, &run::Session::Ended, this, [this](const run::EndInfo& e) {
        if (!e.wasPolling) return; // a stop while nothing ran ends no run
        QString detail;
        // Only a protection trip carries a detail: a count of 3 gives "3 readings at or below the
        // minimum voltage". Other reasons leave it empty.
        if (e.reason == run::EndReason::Protection)
            detail =
                QStringLiteral("%1 readings at or below the minimum voltage").arg(e.protectCount);
        const RunEnd end{ReasonOf(e.reason), detail, e.at, e.ampHours, e.wattHours, e.readings};
        for (RunObserver* o : observers_)
            o->RunEnded(end);
    });
}

Attachment* Attach(run::Session& session, QList<RunObserver*> observers) {
    return new Attachment(session, std::move(observers));
}

} // namespace lab
