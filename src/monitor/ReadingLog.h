#pragma once

#include "Frames.h"

#include <QChar>
#include <QString>

class TDataModdulADO;

namespace monitor {

// The three texts a reading is shown and logged as (ReadingText.h).
struct ReadingTexts {
    QString current;
    QString voltage;
    QString power;
};
ReadingTexts TextsOf(const frames::ReplyFields& fields, QChar decimalPoint);

// Logs a reading as the next row of the store: its ID is the row count asked for first, then
// the texts; the store stamps the time. True once the row is written.
bool LogReading(TDataModdulADO& store, const ReadingTexts& texts);

} // namespace monitor
