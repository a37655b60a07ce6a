/*
 * Converts between the outbox's SQL rows and the central batch types. Ids and times become text on
 * the way in, and query rows are read back into ReadingRow, EventRow and RunRow by column
 * position. Each column list sits beside the reader that depends on its order, so a SELECT built
 * from the list matches that reader.
 */
#include "lab/OutboxRows.h"

#include "run/Labels.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"

#include <QStringList>

namespace lab::outbox {

QString Id(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}

QString Utc(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime FromUtc(const QVariant& text) {
    // Parses only the ISO form that Utc writes; other text gives an invalid QDateTime.
    return QDateTime::fromString(text.toString(), Qt::ISODateWithMs).toUTC();
}

void Exec(TADOConnection& c, const QString& sql, const QVariantList& values) {
    TADOQuery q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    // Parameters are bound by position, so `values` must follow the order of the `?` marks in
    // `sql`.
    for (int i = 0; i < values.size(); ++i)
        q.SetParameter(i, values[i]);
    q.ExecSQL();
}

QString Qualified(const char* alias, const char* columns) {
    QStringList out;
    // Splits on ", " exactly, so the lists must put one comma and one space between columns.
    for (const QString& c : QString::fromLatin1(columns).split(QStringLiteral(", ")))
        out << QLatin1String(alias) + u'.' + c;
    return out.join(QStringLiteral(", "));
}

const char* const kReadingColumns = "run_id, seq, at_utc, current_a, voltage_v, power_w";

// Reads six columns from `first` on, in kReadingColumns' order. OutboxSpan passes 2, after the
// outbox number and the station.
central::ReadingRow ReadingAt(const TADOQuery& q, int row, int first) {
    central::ReadingRow r;
    r.run = QUuid(q.Value(row, first).toString());
    r.seq = q.Value(row, first + 1).toLongLong();
    r.atUtc = FromUtc(q.Value(row, first + 2));
    r.amps = q.Value(row, first + 3).toDouble();
    r.volts = q.Value(row, first + 4).toDouble();
    r.watts = q.Value(row, first + 5).toDouble();
    return r;
}

const char* const kEventColumns = "run_id, seq, at_utc, kind, detail";

central::EventRow EventAt(const TADOQuery& q, int row, int first) {
    central::EventRow e;
    e.run = QUuid(q.Value(row, first).toString());
    e.seq = q.Value(row, first + 1).toLongLong();
    e.atUtc = FromUtc(q.Value(row, first + 2));
    e.kind = q.Value(row, first + 3).toString();
    e.detail = q.Value(row, first + 4).toString();
    return e;
}

const char* const kRunColumns = "run_id, station, started_utc, min_voltage_v, interval_ms, labels, "
                                "ended_utc, end_reason, end_detail, ah, wh, readings";

central::RunRow RunAt(const TADOQuery& q, int row, bool withEnd) {
    central::RunRow r;
    r.id = QUuid(q.Value(row, 0).toString());
    r.station = q.Value(row, 1).toString();
    r.startedUtc = FromUtc(q.Value(row, 2));
    r.minVoltage = q.Value(row, 3).toDouble();
    r.intervalMs = q.Value(row, 4).toInt();
    // Labels that fail to parse become an empty set rather than an error.
    r.labels = run::LabelsFromJson(q.Value(row, 5).toString().toUtf8()).value_or(run::Labels());
    // The end fields are read only when asked for and ended_utc is not empty, so a run still going
    // keeps RunRow's defaults for them.
    if (withEnd && !q.Value(row, 6).toString().isEmpty()) {
        r.endedUtc = FromUtc(q.Value(row, 6));
        r.endReason = q.Value(row, 7).toString();
        r.endDetail = q.Value(row, 8).toString();
        r.ah = q.Value(row, 9).toDouble();
        r.wh = q.Value(row, 10).toDouble();
        r.readings = q.Value(row, 11).toLongLong();
    }
    return r;
}

} // namespace lab::outbox
