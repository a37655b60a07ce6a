#include "shell/UnplannedExit.h"

#include <cstdlib>
#include <utility>

namespace {
std::function<void()>& Handler() {
    static auto* handler = new std::function<void()>; // outlives every static destructor
    return *handler;
}

extern "C" void RunUnplannedExit() {
    // Taken out first: whatever the handler does, it runs once.
    const std::function<void()> handler = std::exchange(Handler(), nullptr);
    if (handler) handler();
}
} // namespace

void ArmUnplannedExit(std::function<void()> handler) {
    static const bool registered = std::atexit(RunUnplannedExit) == 0;
    static_cast<void>(registered);
    Handler() = std::move(handler);
}

void DisarmUnplannedExit() {
    Handler() = nullptr;
}
