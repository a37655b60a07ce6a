/*
 * Formats a Problem as one line, built from what failed, why, and a parenthesised note of what to
 * do. Two factories set the fourth member to mark the problem as transient or as a fault.
 */
#include "platform/Problem.h"

namespace platform {

QString Line(const Problem& problem) {
    // When either part is empty, the other stands alone without the ": " separator.
    if (problem.what.isEmpty()) return problem.why;
    if (problem.why.isEmpty()) return problem.what;
    return problem.what + QStringLiteral(": ") + problem.why;
}

QString Problem::Text() const {
    QString text = Line(*this);
    if (!todo.isEmpty()) text += QStringLiteral(" (") + todo + u')';
    return text;
}

// Transient sets the fourth member true, and Fault below sets it false.
Problem Problem::Transient(QString what, QString why, QString todo) {
    return {std::move(what), std::move(why), std::move(todo), true};
}

Problem Problem::Fault(QString what, QString why, QString todo) {
    return {std::move(what), std::move(why), std::move(todo), false};
}

} // namespace platform
