#include "ReadingLog.h"

#include "Clock.h"
#include "DataModdulADO.h"
#include "DateTimeText.h"
#include "ReadingText.h"

namespace monitor {

ReadingTexts TextsOf(const frames::ReplyFields& fields, QChar decimalPoint) {
    return {CurrentText(fields.currentMilliamps, decimalPoint),
            VoltageText(fields.voltageMillivolts, decimalPoint),
            PowerText(fields.powerDeciwatts, decimalPoint)};
}

bool LogReading(TDataModdulADO& store, const ReadingTexts& texts) {
    TDrenavo reading;
    reading.ID = store.ReadingCount();
    reading.VolVal = texts.voltage;
    reading.CurVal = texts.current;
    reading.PowVal = texts.power;
    reading.TestDate = platform::DateTimeText(platform::Now());
    return store.InsertReading(reading);
}

} // namespace monitor
