#include "platform/FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ on the C library that has malloc_trim

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

#if defined(__GLIBC__)
// Each thread keeps its own heap (the C library's default), so that the poll, the log's writer
// and the window never wait for a lock that a long export holds: with one heap for all, an
// export's millions of small allocations at a lower priority held its lock while the poll
// waited for it, tens of milliseconds at a time. What keeps those heaps from staying as large as
// a job made them is a fixed threshold: by default the C library raises its thresholds for
// mapping large blocks and for giving back a heap's free top as large blocks come and go, up to
// tens of megabytes, and a thread's heap kept that much after an export or a report for the
// rest of a run of weeks. Fixed, a heap's free top goes back as soon as it passes kTrimBytes
// and blocks of kMapBytes or more are mapped and unmapped on their own. Set as the library
// loads, before any thread is started.
constexpr int kTrimBytes = 256 * 1024;
constexpr int kMapBytes = 256 * 1024;
const bool kFixedThresholds = [] {
    return mallopt(M_TRIM_THRESHOLD, kTrimBytes) == 1 && mallopt(M_MMAP_THRESHOLD, kMapBytes) == 1;
}();
#endif

} // namespace

void GiveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace platform
