#pragma once

namespace platform {

// Lets the calling thread run only when no ordinary thread wants a processor (SCHED_IDLE), for
// long work beside a run: an export, a report, a look through the whole log. The threads that
// poll the load and carry its frames, the kernel's workers that move the bytes of a serial line
// or a pseudo-terminal, and the display then get a processor first, and a wake-up of one of
// them takes the processor from this thread at once. A nice value alone (10, still set should the
// policy be refused) does not do that across programs: with the automatic process groups
// desktops run with (autogroup), it orders threads within the program only, and a
// pseudo-terminal's kernel worker was seen waiting 19 ms behind a find. Qt's thread priorities
// change nothing for ordinary threads on Linux. Threads this one starts afterwards inherit both.
void YieldToThePoll();

} // namespace platform
