#pragma once

#include "platform/Problem.h"

#include <QString>

namespace platform {

// "what: why" (or the one of them that is set): the line the front ends say for a problem of the
// lab's settings and options, whose why already tells what is wanted; the todo, which names the
// setting or option to change, is for a front end that shows it apart.
QString Line(const Problem& problem);

} // namespace platform
