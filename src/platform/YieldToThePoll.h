#pragma once

namespace platform {

// Lowers the calling thread's priority (nice 10) for long work beside a run: an export, a
// report, a look through the whole log. Whenever both want a processor, the threads that poll
// the load, carry its frames and deliver them to the line then get it first. Qt's thread
// priorities change nothing for ordinary threads on Linux; a thread's nice value does. Threads
// this one starts afterwards inherit it.
void YieldToThePoll();

} // namespace platform
