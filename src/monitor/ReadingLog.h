#pragma once

#include "Frames.h"

#include <QChar>
#include <QDateTime>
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

// The local date and time at which a reply arrived, from its arrival on the monotonic clock
// (platform::MonotonicMs(); below 0: now). A reply handled late (a busy or blocked thread) keeps
// its own time.
QDateTime ArrivalTime(qint64 arrivedMs);

// Logs a reading as the next row of the store (TDataModdulADO::AppendReading), dated
// `arrived`. True once the row is written, or while it waits in memory to be written (the
// log's write lock taken elsewhere); false when it or a reading that had waited could not be
// written.
bool LogReading(TDataModdulADO& store, const ReadingTexts& texts, const QDateTime& arrived);

} // namespace monitor
