#pragma once

// How the guarded program ended, as far as anyone but its parent can tell. The guard is the
// program's child, so it cannot wait for it; but a process that has ended keeps its wait status
// in the exit_code field of /proc/PID/stat (set before its descriptors close, so before the
// guard hears of the end) until its parent reaps it. The guard reads it at once; a parent that
// reaps faster leaves the status unknown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace guard {

struct ProcStat {
    char state = '?';             // R, S, D, Z, X...
    std::uint64_t startTicks = 0; // when the process started, to tell a reused pid
    int exitCode = 0;             // the wait status once the process has ended
};

// The fields of a /proc/PID/stat text; nothing when it cannot be read as one (the command name
// in parentheses may hold blanks and parentheses of its own).
std::optional<ProcStat> ParseProcStat(std::string_view text);

// The wait status of the process that started at `startTicks`, from a /proc/PID/stat text read
// after it ended; nothing when that text belongs to another process or to one still running.
std::optional<int> EndStatus(std::string_view text, std::uint64_t startTicks);

// "killed by signal 9 (SIGKILL)", "killed by signal 11 (SIGSEGV), core dumped", "exited with
// status 3", or "status unknown".
std::string HowItEnded(std::optional<int> waitStatus);

} // namespace guard
