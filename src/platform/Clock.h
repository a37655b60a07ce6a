#pragma once

#include <QDateTime>
#include <functional>

// The one seam through which the program learns the present local date and time.
namespace platform {

QDateTime Now();

// Replaces the clock; an empty function restores the system clock. For tests.
void SetNowFunction(std::function<QDateTime()> now);

// Milliseconds on the system's monotonic clock, the same in every thread: for how long ago
// something happened (a received reply's age), unaffected by changes of the wall clock.
qint64 MonotonicMs();

} // namespace platform
