/*
 * Serialises a station's state, its readings and its events as compact JSON objects. Empty strings
 * and invalid times are written as JSON null. The V, A and W keys are always present, null when
 * there is no reading, while Ah and Wh are always numbers. The state and reading payloads share
 * PutValues and UtcText, so they format the same fields the same way.
 */
#include "live/Payloads.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace live {

namespace {

QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Raw integers divided once, so 12345 mV is 12.345 exactly as JSON writes doubles.
void PutValues(QJsonObject& o, const std::optional<frames::ReplyFields>& v) {
    // Without values the three keys are still written as null, so readers always see the same set
    // of keys.
    o.insert(QStringLiteral("V"), v ? QJsonValue(run::Volts(*v)) : QJsonValue());
    o.insert(QStringLiteral("A"), v ? QJsonValue(run::Amps(*v)) : QJsonValue());
    o.insert(QStringLiteral("W"), v ? QJsonValue(run::Watts(*v)) : QJsonValue());
}

QByteArray Compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

QString RunStateName(RunState state) {
    switch (state) {
    case RunState::Idle:
        return QStringLiteral("idle");
    case RunState::Running:
        return QStringLiteral("running");
    case RunState::Tripped:
        return QStringLiteral("tripped");
    case RunState::Done:
        return QStringLiteral("done");
    }
    // Reached only for a value outside the four enumerators, which is then named as idle.
    return QStringLiteral("idle");
}

QString UtcText(const QDateTime& t) {
    // Local times are converted first, so the text is always in UTC; an invalid time gives an
    // empty string, which OrNull turns into null.
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QByteArray StatePayload(const StationState& s) {
    QJsonObject o;
    o.insert(QStringLiteral("state"), RunStateName(s.state));
    o.insert(QStringLiteral("run"), OrNull(s.run));
    o.insert(QStringLiteral("reason"), OrNull(s.reason));
    PutValues(o, s.values);
    o.insert(QStringLiteral("Ah"), s.ah);
    o.insert(QStringLiteral("Wh"), s.wh);
    o.insert(QStringLiteral("since"), OrNull(UtcText(s.since)));
    o.insert(QStringLiteral("at"), OrNull(UtcText(s.at)));
    // The labels key is left out when there are none. If LabelsJson's text does not parse as an
    // object, QJsonDocument::object() gives an empty one.
    if (!s.labels.isEmpty())
        o.insert(QStringLiteral("labels"),
                 QJsonDocument::fromJson(run::LabelsJson(s.labels)).object());
    return Compact(o);
}

QByteArray ReadingPayload(const QString& run, const run::Reading& r) {
    QJsonObject o;
    o.insert(QStringLiteral("run"), OrNull(run));
    // The index is written as a JSON number (a double).
    o.insert(QStringLiteral("seq"), qint64(r.index));
    PutValues(o, r.fields);
    o.insert(QStringLiteral("Ah"), r.ampHours);
    o.insert(QStringLiteral("Wh"), r.wattHours);
    o.insert(QStringLiteral("at"), OrNull(UtcText(r.at)));
    return Compact(o);
}

QByteArray EventPayload(const QString& kind, const QString& run, const QString& detail,
                        const QDateTime& at) {
    QJsonObject o;
    o.insert(QStringLiteral("event"), kind);
    o.insert(QStringLiteral("run"), OrNull(run));
    o.insert(QStringLiteral("detail"), OrNull(detail));
    o.insert(QStringLiteral("at"), OrNull(UtcText(at)));
    return Compact(o);
}

} // namespace live
