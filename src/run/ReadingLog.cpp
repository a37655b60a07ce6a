/*
 * Converts decoded reply fields to texts with '.' as the decimal point and back to numbers, dates
 * a reply by its age on the monotonic clock, and stores a reading's texts as one row.
 */
#include "run/ReadingLog.h"

#include "run/ReadingText.h"
#include "store/DataModdulADO.h"

#include <QLocale>
#include <algorithm>
#include <type_traits>
#include <utility>

namespace run {

static_assert(std::is_same_v<AlongWrite, store::AlongWrite>);

ReadingTexts TextsOf(const frames::ReplyFields& fields) {
    return {CurrentText(fields.currentMilliamps, u'.'), VoltageText(fields.voltageMillivolts, u'.'),
            PowerText(fields.powerDeciwatts, u'.')};
}

double ValueOf(const QString& text) {
    return QLocale::c().toDouble(text.trimmed());
}

QDateTime ArrivalTime(qint64 arrivedMs, const QDateTime& now, qint64 monotonicNowMs) {
    // The age is clamped at 0: an arrival at 5000 with monotonic now at 5250 dates the reading 250
    // ms before now, and an arrival after now dates it now.
    const qint64 ageMs = arrivedMs < 0 ? 0 : std::max<qint64>(0, monotonicNowMs - arrivedMs);
    return now.addMSecs(-ageMs);
}

bool LogReading(TDataModdulADO& store, const ReadingTexts& texts, const QDateTime& arrived,
                QList<AlongWrite> along) {
    // The store dates the row itself, from `arrived`, in the log's one form.
    TDrenavo reading;
    reading.VolVal = texts.voltage;
    reading.CurVal = texts.current;
    reading.PowVal = texts.power;
    // Every result but Failed counts as logged, including a row that waits in memory.
    return store.AppendReading(std::move(reading), arrived, std::move(along)) !=
           TDataModdulADO::Logged::Failed;
}

} // namespace run
