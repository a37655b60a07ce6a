#pragma once

#include "central/Batch.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVariantList>

class TADOConnection;
class TADOQuery;

// The outbox's rows as SQL sees them, for the outbox's readers and writers in this folder:
// ids and UTC times as texts, and the columns of a reading, an event and a run read back.
namespace lab::outbox {

QString Id(const QUuid& id);
// ISO 8601 in UTC with milliseconds: in this one form, texts sort as the times do.
QString Utc(const QDateTime& at);
QDateTime FromUtc(const QVariant& text);

// Runs one statement with its `?` parameters. Raises EDatabaseError.
void Exec(TADOConnection& c, const QString& sql, const QVariantList& values = {});

// "run_id, seq" as "g.run_id, g.seq": columns of a table named by its alias in a join.
QString Qualified(const char* alias, const char* columns);

// The columns every reader of readings selects, after the outbox's number n:
// run_id, seq, at_utc, current_a, voltage_v, power_w.
extern const char* const kReadingColumns;
central::ReadingRow ReadingAt(const TADOQuery& q, int row, int first);
// run_id, seq, at_utc, kind, detail.
extern const char* const kEventColumns;
central::EventRow EventAt(const TADOQuery& q, int row, int first);
// run_id, station, started_utc, min_voltage_v, interval_ms, labels, ended_utc, end_reason,
// end_detail, ah, wh, readings; the end is taken when `withEnd`.
extern const char* const kRunColumns;
central::RunRow RunAt(const TADOQuery& q, int row, bool withEnd);

} // namespace lab::outbox
