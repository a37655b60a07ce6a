#pragma once

#include <string>

namespace sleepguard {

// What logind answered to one Inhibit call.
struct InhibitAnswer {
    int fd = -1;       // the lock, owned by the caller (close it to lift the lock); -1 when none
    std::string error; // why there is none
};

// Connects to the bus at `address`, introduces itself (Hello) and asks logind for an inhibitor
// (org.freedesktop.login1.Manager.Inhibit with what "sleep" and mode "block"). Blocks the calling
// thread: at most `timeoutMs` for each of the two calls once connected, so it belongs on a thread
// of its own, never on one that serves an event loop. The connection is private and closed before
// returning; the lock lives on in the descriptor.
//
// This talks to libdbus directly rather than through Qt's bus connections: Qt connects every bus
// on one shared thread and waits there for the bus's first answer without a limit, so a bus that
// accepts and never answers would stall every other D-Bus user of the process and its exit.
InhibitAnswer AskLogind(const std::string& address, const std::string& who, const std::string& why,
                        int timeoutMs);

// The bus to ask: DRENAVO_LOGIND_BUS when set, else the system bus (DBUS_SYSTEM_BUS_ADDRESS when
// set, else its usual socket).
std::string LogindBusAddress();

} // namespace sleepguard
