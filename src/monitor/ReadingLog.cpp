/*
 * Turns a reply's fields into the texts shown and logged, dates a reply from its arrival on the
 * monotonic clock, and appends a reading to the store.
 */
#include "ReadingLog.h"

#include "Clock.h"
#include "DataModdulADO.h"
#include "DateTimeText.h"
#include "ReadingText.h"

#include <algorithm>
#include <utility>

namespace monitor {

ReadingTexts TextsOf(const frames::ReplyFields& fields, QChar decimalPoint) {
    return {CurrentText(fields.currentMilliamps, decimalPoint),
            VoltageText(fields.voltageMillivolts, decimalPoint),
            PowerText(fields.powerDeciwatts, decimalPoint)};
}

QDateTime ArrivalTime(qint64 arrivedMs) {
    // The age is clamped at 0, so an arrival in the future is dated now; a reply that arrived 1500
    // ms ago is dated now minus 1500 ms.
    const qint64 ageMs =
        arrivedMs < 0 ? 0 : std::max<qint64>(0, platform::MonotonicMs() - arrivedMs);
    return platform::Now().addMSecs(-ageMs);
}

bool LogReading(TDataModdulADO& store, const ReadingTexts& texts, const QDateTime& arrived) {
    TDrenavo reading;
    reading.VolVal = texts.voltage;
    reading.CurVal = texts.current;
    reading.PowVal = texts.power;
    reading.TestDate = platform::DateTimeText(arrived);
    // Only Logged::Failed counts as false, so a row that waits in memory counts as logged.
    return store.AppendReading(std::move(reading), arrived) != TDataModdulADO::Logged::Failed;
}

} // namespace monitor
