// How long the poll's thread can wait for the allocator while a long job allocates beside it.
// A job (an export writing a sheet cell by cell, a report) makes millions of small allocations
// at the jobs' nice value; two threads of normal priority keep both processors busy, as the
// display server and the window do during an export; a thread of normal priority wakes every
// 5 ms and makes twenty small allocations, as the poll does with each reading, and the time
// those take is recorded. Run with the program's heap settings (they are made as its platform
// library loads) and again with one heap shared by all threads (M_ARENA_MAX 1), each in a
// process of its own since the setting holds only before threads start.
//   heap_bench [--seconds N]          both, side by side
//   heap_bench --one-heap|--own-heaps  one of them
#include "platform/FreedMemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kJobNice = 10; // the nice value of the program's long jobs (records::BackgroundJob)

int Measure(const char* label, int seconds) {
    std::atomic<bool> stop{false};
    std::thread job([&stop] {
        setpriority(PRIO_PROCESS, id_t(gettid()), kJobNice);
        void* blocks[64];
        unsigned seed = 1;
        while (!stop.load(std::memory_order_relaxed)) {
            for (void*& b : blocks) {
                seed = seed * 1103515245u + 12345u;
                b = std::malloc(16 + (seed >> 20) % 200);
            }
            for (void* b : blocks)
                std::free(b);
        }
    });
    std::vector<std::thread> busy;
    for (int i = 0; i < 2; ++i)
        busy.emplace_back([&stop] {
            volatile unsigned long n = 0;
            while (!stop.load(std::memory_order_relaxed))
                n = n + 1;
        });
    std::vector<double> waits;
    const int ticks = seconds * 200;
    waits.reserve(size_t(ticks));
    std::thread poll([&waits, ticks] {
        auto next = Clock::now();
        for (int i = 0; i < ticks; ++i) {
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
            const auto start = Clock::now();
            void* blocks[20];
            for (void*& b : blocks)
                b = std::malloc(100);
            for (void* b : blocks)
                std::free(b);
            waits.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    });
    poll.join();
    stop = true;
    job.join();
    for (std::thread& t : busy)
        t.join();
    std::sort(waits.begin(), waits.end());
    std::printf("%-34s p50 %7.3f ms  p99 %8.3f ms  longest %8.3f ms  (%zu wake-ups)\n", label,
                waits[waits.size() / 2], waits[waits.size() * 99 / 100], waits.back(),
                waits.size());
    platform::GiveBackFreedMemory();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    std::string mode;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else
            mode = argv[i];
    }
    if (mode == "--one-heap") {
        mallopt(M_ARENA_MAX, 1);
        return Measure("one heap for all threads:", seconds);
    }
    if (mode == "--own-heaps") return Measure("the program's heaps (one per thread):", seconds);
    std::printf("the poll's 20 allocations every 5 ms, beside a job allocating at nice %d and two "
                "busy threads, %d s each\n",
                kJobNice, seconds);
    std::fflush(stdout);
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return 1;
    const std::string self = std::string("'") + exe + "' --seconds " + std::to_string(seconds);
    const int a = std::system((self + " --own-heaps").c_str());
    const int b = std::system((self + " --one-heap").c_str());
    return a == 0 && b == 0 ? 0 : 1;
}
