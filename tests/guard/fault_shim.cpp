// A fault inside a library, for the tests only: preloaded (LD_PRELOAD) into a front end, this
// stands in front of the serial library's WriteBuffToPort and, at the first status request
// handed over once the file DRENAVO_TEST_FAULT_WHEN exists, does what DRENAVO_TEST_FAULT says, from
// inside the call, on the thread that polls, and notes when it began (CLOCK_MONOTONIC ns) in the
// file of that name with ".at" added:
//   exit   _exit(3), as a library that gives up on its own would
//   abort  abort(), as a failed assertion does
//   segv   a write through a null pointer
//   oom    takes memory, until the out-of-memory killer ends the process (the test has put it
//          in a memory cgroup of its own first; past 2 GB it gives up with _exit(70))
// It is built with the tests and installed nowhere; the program itself has no such hook.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using WriteFn = int (*)(const unsigned char*, int);

void Fault(const char* kind) {
    if (std::strcmp(kind, "exit") == 0) _exit(3);
    if (std::strcmp(kind, "abort") == 0) std::abort();
    if (std::strcmp(kind, "segv") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (std::strcmp(kind, "oom") == 0) {
        for (int mb = 0; mb < 2048; ++mb) {
            auto* block = static_cast<char*>(std::malloc(1 << 20));
            if (block != nullptr) std::memset(block, 0x5A, 1 << 20);
        }
        _exit(70);
    }
}

void NoteTime(const char* when) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    char path[4096], text[32];
    std::snprintf(path, sizeof path, "%s.at", when);
    const int n = std::snprintf(text, sizeof text, "%lld\n",
                                static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, text, size_t(n));
    close(fd);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int WriteBuffToPort(const unsigned char* buffer,
                                                                      int length) {
    static const WriteFn next = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "WriteBuffToPort"));
    const char* kind = std::getenv("DRENAVO_TEST_FAULT");
    const char* when = std::getenv("DRENAVO_TEST_FAULT_WHEN");
    if (kind != nullptr && when != nullptr && buffer != nullptr && length == 26 &&
        buffer[2] == 0x91 && access(when, F_OK) == 0) {
        NoteTime(when);
        Fault(kind);
    }
    return next != nullptr ? next(buffer, length) : 0;
}
