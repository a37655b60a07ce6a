/*
 * Lowers the calling thread to nice 10, then to the idle policy, not checking either call's
 * result.
 */
#include "platform/YieldToThePoll.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kWorkNice = 10;
} // namespace

void YieldToThePoll() {
    setpriority(PRIO_PROCESS, id_t(gettid()), kWorkNice);
    const sched_param none{};
    sched_setscheduler(gettid(), SCHED_IDLE, &none);
}

} // namespace platform
