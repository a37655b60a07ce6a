#pragma once

#include "central/Batch.h"

#include <QByteArray>
#include <QList>

// Values as PostgreSQL reads them from text parameters, and batches of rows as array literals
// for one INSERT ... SELECT FROM unnest(...): any number of rows in one statement of six
// parameters.
namespace central {

// "xxxxxxxx-xxxx-..." without braces.
QByteArray UuidText(const QUuid& id);
// ISO 8601 in UTC with milliseconds and 'Z', whatever the time's own zone.
QByteArray TimeText(const QDateTime& at);
// The shortest text that reads back as the same double.
QByteArray NumberText(double value);

// An array literal of the given elements, each quoted, so that any text (commas, braces,
// quotes, backslashes, blanks, "NULL") arrives as it is.
QByteArray ArrayLiteral(const QList<QByteArray>& elements);

// The runs of a batch as a JSON array for lab.upload: id, started_at, min_voltage_v,
// interval_ms, labels, and for an ended run ended_at, end_reason, end_detail, ah, wh, readings.
// Numbers and times are JSON strings in the forms above, so that they arrive exactly.
QByteArray RunsJson(const QList<RunRow>& runs);

// The readings' columns, in the order run_id, seq, at, current_a, voltage_v, power_w.
class ReadingArrays {
public:
    explicit ReadingArrays(const QList<ReadingRow>& rows);
    QList<QByteArray> Params() const { return params_; }

private:
    QList<QByteArray> params_;
};

// The events' columns: run_id, seq, at, kind, detail.
class EventArrays {
public:
    explicit EventArrays(const QList<EventRow>& rows);
    QList<QByteArray> Params() const { return params_; }

private:
    QList<QByteArray> params_;
};

} // namespace central
