#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace live {

// One station as the lab sees it from the broker.
struct LabRow {
    QString station;
    QString status; // "online", "offline", or empty before its status was seen
    QString state;  // idle, running, tripped, done, or empty
    QString run;
    QString reason;
    std::optional<double> volts, amps, watts;
    std::optional<double> ah, wh;
    QDateTime since;    // UTC
    QDateTime lastSeen; // UTC; the latest moment the station was heard from
    QDateTime valuesAt; // UTC; when the values shown were read

    bool offline() const { return status == u"offline"; }
    bool tripped() const { return state == u"tripped"; }
};

// Every station under a prefix, put together from their status, state and reading topics.
// Anyone able to publish there can write anything: payloads that are not what a station sends
// are left out, and texts are shown only after control characters are taken out.
class LabTable {
public:
    explicit LabTable(QString prefix) : prefix_(std::move(prefix)) {}

    // A message as it arrived at `received`. A retained one was sent some time before: only
    // the time inside it counts as when the station was last heard from.
    void Apply(const QString& topic, const QByteArray& payload, bool retained,
               const QDateTime& received);
    QList<LabRow> Rows() const { return rows_.values(); } // by station name
    const QString& Prefix() const { return prefix_; }

private:
    QString prefix_;
    QMap<QString, LabRow> rows_;
};

// A table for the terminal, one station a line; tripped and offline stations are written in
// capitals and, with `color`, in red and yellow.
QString RenderLabTable(const QList<LabRow>& rows, const QDateTime& now, bool color);
// One JSON array, for scripts: numbers in SI units, times in UTC.
QByteArray RenderLabJson(const QList<LabRow>& rows);
// "12s", "4m 10s", "2h 05m", "3d 04h".
QString AgeText(std::int64_t seconds);

} // namespace live
