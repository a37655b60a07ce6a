#include "platform/FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ on the C library that has malloc_trim

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

#if defined(__GLIBC__)
// Every thread takes its memory from the one heap. By default the C library gives each thread
// that allocates beside another a heap of its own and keeps the free top of those heaps mapped
// even through malloc_trim, which only shrinks the main heap's top: after an export or a report
// on a worker thread the process stayed megabytes larger than before, for the rest of a run of
// weeks. The program's threads allocate little at the same moments (the poll, the window, one
// long job at a time), so sharing one heap costs nothing that shows. Set as the library loads,
// before any thread is started.
const bool kOneHeap = [] { return mallopt(M_ARENA_MAX, 1) == 1; }();
#endif

} // namespace

void GiveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace platform
