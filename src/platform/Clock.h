#pragma once

#include <QDateTime>
#include <functional>

// The one seam through which the program learns the present local date and time.
namespace platform {

QDateTime Now();

// Replaces the clock; an empty function restores the system clock. For tests.
void SetNowFunction(std::function<QDateTime()> now);

} // namespace platform
