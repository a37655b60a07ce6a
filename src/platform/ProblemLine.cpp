/*
 * Joins a problem's what and why with a colon, or returns whichever one is set.
 */
#include "platform/ProblemLine.h"

namespace platform {

QString Line(const Problem& problem) {
    if (problem.what.isEmpty()) return problem.why;
    if (problem.why.isEmpty()) return problem.what;
    return problem.what + QStringLiteral(": ") + problem.why;
}

} // namespace platform
