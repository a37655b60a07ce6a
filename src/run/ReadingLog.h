#pragma once

#include "frames/Frames.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class TADOConnection;
class TDataModdulADO;

namespace run {

// A write that goes into the log in a reading's own transaction: store::AlongWrite, named here
// so that the run's users need not see the store.
using AlongWrite = std::function<void(TADOConnection&)>;

// The three texts a reading is shown, charted and logged as (ReadingText.h). They are written
// with '.' as the decimal point whatever the desktop's locale: a log is a file that moves between
// machines, and a reader of it must not have to guess which form a row was written in.
struct ReadingTexts {
    QString current;
    QString voltage;
    QString power;
};
ReadingTexts TextsOf(const frames::ReplyFields& fields);

// The value a text stands for, as the readouts and charts show it.
double ValueOf(const QString& text);

// The local date and time at which a reply arrived, from its arrival on the monotonic clock
// (`monotonicNowMs` is the present moment on that clock; an arrival below 0 means now). A reply
// handled late (a busy or blocked thread) keeps its own time.
QDateTime ArrivalTime(qint64 arrivedMs, const QDateTime& now, qint64 monotonicNowMs);

// Logs a reading as the next row of the store (TDataModdulADO::AppendReading), dated
// `arrived`. True once the row is written, or while it waits in memory to be written (the
// log's write lock taken elsewhere); false when it or a reading that had waited could not be
// written.
// `along` goes into the log in the same transaction as the row (TDataModdulADO::AppendReading).
bool LogReading(TDataModdulADO& store, const ReadingTexts& texts, const QDateTime& arrived,
                QList<AlongWrite> along = {});

} // namespace run
