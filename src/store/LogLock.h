#pragma once

#include <mutex>

namespace store {

// The program's log (TDataModdulADO and its connection) is written on the writer's thread while
// the records window reads it on the window's: each call into it holds this lock for its length.
// Recursive, for a caller that calls on while holding it.
std::recursive_mutex& LogLock();

} // namespace store
