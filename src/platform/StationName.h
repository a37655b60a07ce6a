#pragma once

#include <QString>

namespace platform {

// A station's name is a topic level on the lab's broker and a row value in its central store:
// 1 to 64 letters, digits, '.', '_' or '-', so that it needs no quoting anywhere and cannot
// hold MQTT's wildcards or level separator. The one rule for the lab's station and the broker's.
bool IsStationName(const QString& name);

// What a station name must be, as the messages refusing one say it: "1 to 64 letters, digits,
// '.', '_' or '-'".
QString StationNameRule();

} // namespace platform
