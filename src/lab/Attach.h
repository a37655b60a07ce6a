#pragma once

#include "lab/RunFacts.h"

#include <QList>
#include <QObject>

namespace run {
class Session;
}

namespace lab {

// Forwards what a run session reports to the lab's observers (the station's outbox, the live
// publisher): one run id made at each start and handed to all of them. Lives as a child of the
// session, so it goes with it; an observer that is a QObject is dropped when it is destroyed,
// any other must outlive the session or be detached first.
class Attachment : public QObject {
    Q_OBJECT
public:
    Attachment(run::Session& session, QList<RunObserver*> observers);
    void Detach(RunObserver* observer) { observers_.removeAll(observer); }

private:
    QList<RunObserver*> observers_;
};

// Attaches the observers given (null ones are skipped) to the session.
Attachment* Attach(run::Session& session, QList<RunObserver*> observers);

} // namespace lab
