/*
 * Turns values into the text PostgreSQL reads from text parameters, and packs a batch column by
 * column into array literals, one parameter per column. ReadingArrays and EventArrays build theirs
 * once in the constructor, while RunsJson packs the runs as JSON instead.
 */
#include "central/SqlArrays.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <charconv>

namespace central {

QByteArray UuidText(const QUuid& id) {
    return id.toByteArray(QUuid::WithoutBraces);
}

QByteArray TimeText(const QDateTime& at) {
    // Converted to UTC first, so the text ends in 'Z' whatever zone the time carried.
    return at.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

QByteArray NumberText(double value) {
    std::array<char, 32> buffer{};
    // to_chars without a format gives the shortest text that reads back exactly, e.g. 0.1 as 0.1;
    // 32 characters hold any double in that form, so NaN is only the fallback for a failed
    // conversion.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return ec == std::errc() ? QByteArray(buffer.data(), int(end - buffer.data()))
                             : QByteArray("NaN");
}

QByteArray ArrayLiteral(const QList<QByteArray>& elements) {
    QByteArray out;
    // Reserves a guess of 24 bytes per element. Elements a,b and say "hi" give {"a,b","say
    // \"hi\""}; no elements give {}.
    out.reserve(2 + elements.size() * 24);
    out += '{';
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        for (const char ch : elements[i]) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        out += '"';
    }
    out += '}';
    return out;
}

namespace {

// Elements that never need quoting (uuids, numbers, ISO times) are joined as they are: the
// readings' arrays are the bulk of every upload.
QByteArray PlainArray(const QList<QByteArray>& elements) {
    // An empty batch gives {}, the empty array.
    return '{' + elements.join(',') + '}';
}

} // namespace

QByteArray RunsJson(const QList<RunRow>& runs) {
    QJsonArray all;
    auto text = [](const QByteArray& b) { return QString::fromLatin1(b); };
    for (const RunRow& r : runs) {
        QJsonObject labels;
        for (auto it = r.labels.cbegin(); it != r.labels.cend(); ++it)
            labels.insert(it.key(), it.value());
        QJsonObject o{{QStringLiteral("id"), text(UuidText(r.id))},
                      {QStringLiteral("started_at"), text(TimeText(r.startedUtc))},
                      {QStringLiteral("min_voltage_v"), text(NumberText(r.minVoltage))},
                      {QStringLiteral("interval_ms"), QString::number(r.intervalMs)},
                      {QStringLiteral("labels"), labels}};
        // The end fields, totals and reading count go only for an ended run; a running run's
        // object has none of them. readings is a string too, like every number here.
        if (r.endedUtc) {
            o.insert(QStringLiteral("ended_at"), text(TimeText(*r.endedUtc)));
            o.insert(QStringLiteral("end_reason"), r.endReason);
            o.insert(QStringLiteral("end_detail"), r.endDetail);
            o.insert(QStringLiteral("ah"), text(NumberText(r.ah)));
            o.insert(QStringLiteral("wh"), text(NumberText(r.wh)));
            o.insert(QStringLiteral("readings"), QString::number(qlonglong(r.readings)));
        }
        all.append(o);
    }
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

ReadingArrays::ReadingArrays(const QList<ReadingRow>& rows) {
    QList<QByteArray> run, seq, at, amps, volts, watts;
    // Every column list is reserved to the row count, and each row adds one element to all six, so
    // the arrays stay the same length for unnest.
    for (auto* list : {&run, &seq, &at, &amps, &volts, &watts})
        list->reserve(rows.size());
    for (const ReadingRow& r : rows) {
        run << UuidText(r.run);
        seq << QByteArray::number(qlonglong(r.seq));
        at << TimeText(r.atUtc);
        amps << NumberText(r.amps);
        volts << NumberText(r.volts);
        watts << NumberText(r.watts);
    }
    params_ = {PlainArray(run),  PlainArray(seq),   PlainArray(at),
               PlainArray(amps), PlainArray(volts), PlainArray(watts)};
}

EventArrays::EventArrays(const QList<EventRow>& rows) {
    QList<QByteArray> run, seq, at, kind, detail;
    for (const EventRow& r : rows) {
        run << UuidText(r.run);
        seq << QByteArray::number(qlonglong(r.seq));
        at << TimeText(r.atUtc);
        kind << r.kind.toUtf8();
        detail << r.detail.toUtf8();
    }
    // kind and detail are free text and so go through ArrayLiteral; the other three are generated
    // forms and are joined plain.
    params_ = {PlainArray(run), PlainArray(seq), PlainArray(at), ArrayLiteral(kind),
               ArrayLiteral(detail)};
}

} // namespace central
