#include "guard/ProgramEnd.h"

#include <charconv>
#include <cstring>
#include <sys/wait.h>

namespace guard {

std::optional<ProcStat> ParseProcStat(std::string_view text) {
    // "pid (comm) state ppid ...": the fields after the last ')' are plain numbers.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) return std::nullopt;
    std::string_view rest = text.substr(close + 2);
    ProcStat stat;
    stat.state = rest.front();
    // Field 3 is the state; 22 the start time; 52 the exit code.
    int field = 3;
    bool haveStart = false, haveExit = false;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = rest.find(' ', at);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view value = rest.substr(at, end - at);
        if (field == 22 || field == 52) {
            std::int64_t n = 0;
            const char* last = value.data() + value.size();
            // The last field ends the line.
            const auto [ptr, error] = std::from_chars(value.data(), last, n);
            if (error != std::errc() || (ptr != last && *ptr != '\n')) return std::nullopt;
            if (field == 22) {
                stat.startTicks = static_cast<std::uint64_t>(n);
                haveStart = true;
            } else {
                stat.exitCode = static_cast<int>(n);
                haveExit = true;
            }
        }
        ++field;
        at = end + 1;
    }
    if (!haveStart) return std::nullopt;
    // Kernels before 3.5 have no exit code field: nothing can be told from it then.
    if (!haveExit) stat.exitCode = -1;
    return stat;
}

std::optional<int> EndStatus(std::string_view text, std::uint64_t startTicks) {
    const std::optional<ProcStat> stat = ParseProcStat(text);
    if (!stat || stat->startTicks != startTicks || stat->exitCode < 0) return std::nullopt;
    // A zombie (Z) or one on its way out (X) has its status for good; a process still in its
    // exit (its descriptors already closed, the rest not yet) has it too unless it reads 0,
    // which it also reads while it runs.
    if (stat->state == 'Z' || stat->state == 'X' || stat->exitCode != 0) return stat->exitCode;
    return std::nullopt;
}

std::string HowItEnded(std::optional<int> status) {
    if (!status) return "status unknown";
    if (WIFSIGNALED(*status)) {
        const int signal = WTERMSIG(*status);
        std::string text = "killed by signal " + std::to_string(signal);
        if (const char* name = sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
        if (WCOREDUMP(*status)) text += ", core dumped";
        return text;
    }
    if (WIFEXITED(*status)) return "exited with status " + std::to_string(WEXITSTATUS(*status));
    return "status unknown";
}

} // namespace guard
