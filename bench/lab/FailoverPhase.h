#pragma once

// The lab benchmark's failover phase: stations uploading to a primary with a synchronous
// standby through a setting that lists both; the primary killed mid-run and the standby
// promoted (at once, or some seconds later as a person or a failover tool would). Prints readings
// lost and doubled, the store's own failover time, the time until every station writes again, and
// the upload latency over the whole run. Returns the exit status.
namespace labbench {

struct FailoverArgs {
    int stations = 100;
    int rate = 20;         // readings a second, each station
    int seconds = 30;      // of readings
    int killAtS = 15;      // the primary killed this long after the first reading
    int promoteAfterS = 0; // the standby promoted this long after the kill (detection, a person)
};

int RunFailover(const FailoverArgs& args);

} // namespace labbench
