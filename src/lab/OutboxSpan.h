#pragma once

#include "central/Batch.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

class TADOConnection;

namespace lab {

// What the outbox holds for a span of time, handed out again for a store that lost it (a
// failover of an asynchronous store, a backup restored): every reading and event taken in
// [since, until), with the runs they belong to and the runs begun in the span (start, labels,
// and end where the run has ended), one station's at a time as the uploader sends them.
// Acknowledging only moves this source on: the outbox's own marks of what was uploaded stay
// as they are.
class OutboxSpan : public central::Backlog {
public:
    // Connects and reads where the span lies in the outbox. Raises EDatabaseError.
    OutboxSpan(std::unique_ptr<TADOConnection> connection, const QDateTime& since,
               const std::optional<QDateTime>& until);
    ~OutboxSpan() override;

    platform::Result<central::Batch> Next(int maxRows) override;
    platform::Status Acknowledge(const central::Batch& batch) override;

    // What the span holds.
    std::int64_t Readings() const { return readings_; }
    std::int64_t Events() const { return events_; }
    qsizetype Runs() const;
    QStringList Stations() const { return runs_.keys(); }

private:
    std::unique_ptr<TADOConnection> connection_;
    QString since_;
    QString until_; // the end as the outbox's text; past every time when open
    // The outbox's numbers bounding the span's readings and events, and how far this source
    // has been acknowledged.
    std::int64_t readingsAfter_ = 0;
    std::int64_t readingsLast_ = 0;
    std::int64_t eventsAfter_ = 0;
    std::int64_t eventsLast_ = 0;
    std::int64_t readings_ = 0;
    std::int64_t events_ = 0;
    // The span's runs by station, and those the store has been sent.
    QMap<QString, QList<QUuid>> runs_;
    QSet<QUuid> runsSent_;
};

} // namespace lab
