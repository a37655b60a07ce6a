/*
 * Decides from a SQLSTATE whether a store failure may pass by itself, and builds the Problem that
 * carries that answer.
 */
#include "central/StoreProblem.h"

#include <QStringList>

namespace central {

bool WorthRetrying(const QString& sqlState) {
    static const QStringList classes = {QStringLiteral("08"), QStringLiteral("53")};
    static const QStringList states = {QStringLiteral("57P01"), QStringLiteral("57P02"),
                                       QStringLiteral("57P03"), QStringLiteral("57014"),
                                       QStringLiteral("40001"), QStringLiteral("40P01"),
                                       QStringLiteral("55P03"), QStringLiteral("25006")};
    // The class is the first two characters: 08006 matches class 08, while 57P04 matches nothing
    // and is not retried; an empty state gives false.
    return classes.contains(sqlState.left(2)) || states.contains(sqlState);
}

platform::Problem StoreProblem(QString what, QString why, const QString& sqlState, bool lost) {
    return {std::move(what), std::move(why), {}, lost || WorthRetrying(sqlState)};
}

platform::Problem While(QString what, platform::Problem problem) {
    problem.what = std::move(what);
    return problem;
}

} // namespace central
