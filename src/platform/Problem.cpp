#include "platform/Problem.h"

namespace platform {

QString Problem::Text() const {
    QString text = what;
    if (!why.isEmpty()) text += text.isEmpty() ? why : QStringLiteral(": ") + why;
    if (!todo.isEmpty()) text += QStringLiteral(" (") + todo + u')';
    return text;
}

Problem Problem::Transient(QString what, QString why, QString todo) {
    return {std::move(what), std::move(why), std::move(todo), true};
}

Problem Problem::Fault(QString what, QString why, QString todo) {
    return {std::move(what), std::move(why), std::move(todo), false};
}

} // namespace platform
