#pragma once

#include <QString>
#include <functional>

namespace run {
class Session;
}

namespace live {

class Publisher;

// Feeds a run to a station's publisher: its start, each reading, a silent line and failed
// logging, and its end. `runId` names each new run (the lab's run id, shared with the central
// store); without it each run gets a fresh UUID. Both objects must outlive the connection, or
// the publisher be destroyed first.
void Attach(run::Session& session, Publisher& publisher, std::function<QString()> runId = nullptr);

} // namespace live
