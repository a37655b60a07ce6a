/*
 * Checks station names against one fixed pattern and gives its rule as text.
 */
#include "platform/StationName.h"

#include <QRegularExpression>

namespace platform {

bool IsStationName(const QString& name) {
    // The pattern is anchored at both ends, so "lab-1" matches, but "a/b" or an empty name does
    // not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return plain.match(name).hasMatch();
}

QString StationNameRule() {
    return QStringLiteral("1 to 64 letters, digits, '.', '_' or '-'");
}

} // namespace platform
