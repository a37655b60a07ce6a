#include "SqlArrays.h"

#include <array>
#include <charconv>

namespace central {

QByteArray UuidText(const QUuid& id) {
    return id.toByteArray(QUuid::WithoutBraces);
}

QByteArray TimeText(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

QByteArray NumberText(double value) {
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return ec == std::errc() ? QByteArray(buffer.data(), int(end - buffer.data()))
                             : QByteArray("NaN");
}

QByteArray ArrayLiteral(const QList<QByteArray>& elements) {
    QByteArray out;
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
    return '{' + elements.join(',') + '}';
}

} // namespace

ReadingArrays::ReadingArrays(const QList<ReadingRow>& rows) {
    QList<QByteArray> run, seq, at, amps, volts, watts;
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
    params_ = {PlainArray(run), PlainArray(seq), PlainArray(at), ArrayLiteral(kind),
               ArrayLiteral(detail)};
}

} // namespace central
