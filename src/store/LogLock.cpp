/*
 * One recursive mutex for the process, made on first call.
 */
#include "store/LogLock.h"

namespace store {

std::recursive_mutex& LogLock() {
    static std::recursive_mutex lock;
    return lock;
}

} // namespace store
