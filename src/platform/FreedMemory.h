#pragma once

namespace platform {

// Hands the heap's free pages back to the system. The C library keeps what a long report or
// a long log's pages freed, and keeps raising its threshold for mapping large blocks of their
// own, so after a window that held much closes the process would otherwise stay as large as it
// was at its peak for the rest of a run. Takes a few milliseconds; call it when such a window
// has closed.
void GiveBackFreedMemory();

} // namespace platform
