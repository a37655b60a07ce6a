/*
 * Folds station messages from the broker into one LabRow per station and renders those rows as a
 * terminal table or as JSON. Apply drops topics outside the prefix, unknown leaves and payloads of
 * the wrong shape before any row is created. A state or reading replaces the shown values only if
 * it is not older than the values already held. RenderLabTable and RenderLabJson both read the
 * rows from Rows(), in station-name order.
 */
#include "live/LabTable.h"

#include "live/Topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace live {

namespace {

// The text is truncated before control and format characters become '?', so the result is never
// longer than `limit`; the table calls it with 20 for the station column.
QString Printable(QString text, int limit = 40) {
    text.truncate(limit);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u'?';
    return text;
}

// Only JSON numbers count; a string such as "12.3", a null or a missing key gives nullopt, which
// renders as "-" or as JSON null.
std::optional<double> Number(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

// A missing or non-ISO string gives an invalid time. A valid one is moved to UTC, so times sent
// with different offsets still compare correctly.
QDateTime Time(const QJsonObject& o, const char* key) {
    const QDateTime t = QDateTime::fromString(o.value(QLatin1String(key)).toString(), Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// lastSeen only moves forward, and an invalid time leaves it unchanged.
void Seen(LabRow& row, const QDateTime& t) {
    if (t.isValid() && (!row.lastSeen.isValid() || t > row.lastSeen)) row.lastSeen = t;
}

QJsonValue OrNull(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

QJsonValue OrNull(const QString& s) {
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

QString Fixed(const std::optional<double>& v, int decimals) {
    return v ? QString::number(*v, 'f', decimals) : QStringLiteral("-");
}

} // namespace

void LabTable::Apply(const QString& topic, const QByteArray& payload, bool retained,
                     const QDateTime& received) {
    QString station, leaf;
    if (!SplitStationTopic(prefix_, topic, &station, &leaf)) return;
    if (leaf != u"status" && leaf != u"state" && leaf != u"reading") return;
    QJsonObject o;
    // A status payload must be exactly "online" or "offline" in bytes; the other leaves need a
    // JSON object. For status, `o` stays empty, so `state` below is empty.
    if (leaf != u"status") {
        const QJsonDocument doc = QJsonDocument::fromJson(payload);
        if (!doc.isObject()) return;
        o = doc.object();
    } else if (payload != "online" && payload != "offline") {
        return;
    }
    const QString state = o.value(QLatin1String("state")).toString();
    if (leaf == u"state" && state != u"idle" && state != u"running" && state != u"tripped" &&
        state != u"done")
        return;
    // The row is created here, only after every check has passed, so a rejected message never adds
    // a station.
    LabRow& row = rows_[station];
    row.station = station;
    // A retained status carries no time of its own, so it sets status without touching lastSeen.
    if (!retained) Seen(row, received.toUTC());
    if (leaf == u"status") {
        row.status = QString::fromLatin1(payload);
        return;
    }
    const QDateTime at = Time(o, "at");
    if (leaf == u"state") {
        row.state = state;
        row.run = o.value(QLatin1String("run")).toString();
        row.reason = o.value(QLatin1String("reason")).toString();
        row.since = Time(o, "since");
    }
    // States and readings may come in any order (retained states after live readings): the
    // values shown are those read last.
    if (!row.valuesAt.isValid() || (at.isValid() && at >= row.valuesAt)) {
        row.volts = Number(o, "V");
        row.amps = Number(o, "A");
        row.watts = Number(o, "W");
        row.ah = Number(o, "Ah");
        row.wh = Number(o, "Wh");
        row.valuesAt = at;
    }
    Seen(row, at);
}

// Negative ages (the station's clock ahead of ours) count as 0. 3725 s gives 3725/3600 = 1 hour
// and 3725%3600/60 = 2 minutes, "1h 02m"; the seconds are dropped.
QString AgeText(std::int64_t s) {
    if (s < 0) s = 0;
    if (s < 60) return QStringLiteral("%1s").arg(s);
    if (s < 3600) return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
    if (s < 86400)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg(s % 3600 / 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1d %2h").arg(s / 86400).arg(s % 86400 / 3600, 2, 10, QChar(u'0'));
}

// A negative width pads on the right (left-aligned text columns), a positive one on the left
// (right-aligned numbers). Longer texts are not cut, which is why the station is passed through
// Printable(…, 20).
QString RenderLabTable(const QList<LabRow>& rows, const QDateTime& now, bool color) {
    const QString format = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9");
    auto line = [&](const QStringList& c) {
        return format.arg(c[0], -20)
            .arg(c[1], -8)
            .arg(c[2], -8)
            .arg(c[3], 8)
            .arg(c[4], 7)
            .arg(c[5], 7)
            .arg(c[6], 10)
            .arg(c[7], 10)
            .arg(c[8], 9);
    };
    QString out =
        line({QStringLiteral("STATION"), QStringLiteral("STATUS"), QStringLiteral("STATE"),
              QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("W"), QStringLiteral("Ah"),
              QStringLiteral("Wh"), QStringLiteral("LAST SEEN")}) +
        u'\n';
    for (const LabRow& r : rows) {
        const QString status = r.status.isEmpty() ? QStringLiteral("?") : r.status;
        const QString state = r.state.isEmpty() ? QStringLiteral("?") : r.state;
        const QString seen = r.lastSeen.isValid()
                                 ? AgeText(r.lastSeen.secsTo(now)) + QStringLiteral(" ago")
                                 : QStringLiteral("-");
        QString text =
            line({Printable(r.station, 20), r.offline() ? status.toUpper() : status,
                  r.tripped() ? state.toUpper() : state, Fixed(r.volts, 3), Fixed(r.amps, 3),
                  Fixed(r.watts, 1), Fixed(r.ah, 4), Fixed(r.wh, 3), seen});
        // A tripped station gets the tripped colour even when it is also offline.
        if (color && r.tripped())
            text = QStringLiteral("\x1b[1;31m") + text + QStringLiteral("\x1b[0m");
        else if (color && r.offline())
            text = QStringLiteral("\x1b[33m") + text + QStringLiteral("\x1b[0m");
        out += text + u'\n';
    }
    if (rows.isEmpty()) out += QStringLiteral("(no station has published yet)\n");
    return out;
}

QByteArray RenderLabJson(const QList<LabRow>& rows) {
    QJsonArray list;
    for (const LabRow& r : rows) {
        list.append(QJsonObject{
            {QStringLiteral("station"), r.station},
            {QStringLiteral("status"), OrNull(r.status)},
            {QStringLiteral("state"), OrNull(r.state)},
            {QStringLiteral("run"), OrNull(r.run)},
            {QStringLiteral("reason"), OrNull(r.reason)},
            {QStringLiteral("V"), OrNull(r.volts)},
            {QStringLiteral("A"), OrNull(r.amps)},
            {QStringLiteral("W"), OrNull(r.watts)},
            {QStringLiteral("Ah"), OrNull(r.ah)},
            {QStringLiteral("Wh"), OrNull(r.wh)},
            {QStringLiteral("since"),
             OrNull(r.since.isValid() ? r.since.toString(Qt::ISODateWithMs) : QString())},
            {QStringLiteral("last_seen"),
             OrNull(r.lastSeen.isValid() ? r.lastSeen.toString(Qt::ISODateWithMs) : QString())}});
    }
    // The trailing newline ends the output as one line; empty texts and invalid times become null,
    // while station is always a string.
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace live
