#pragma once

#include "PgCluster.h"
#include "central/Batch.h"
#include "central/Migration.h"
#include "central/Uploader.h"
#include "lab/RunOutbox.h"
#include "platform/Problem.h"
#include "run/Events.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// What the lab's tests share: a throwaway central store with the program's schema and
// stations, and an encrypted log to hold a station's outbox.
namespace labkit {

// The problem's one line, for a failing check; empty when the call went through.
template <class T> QString Why(const platform::Result<T>& result) {
    return result ? QString() : result.problem().Text();
}

// A cluster with a database "lab" migrated by the program, and stations registered with
// roles of their own names.
class CentralStore {
public:
    // Starts the cluster; IsReady() tells whether it worked (Error() why not). `schema`: the
    // version to migrate to (an older store, for the migration's tests); `replicated`: a
    // cluster set up to have standbys (PgCluster).
    explicit CentralStore(const QStringList& stations = {QStringLiteral("st-a"),
                                                         QStringLiteral("st-b")},
                          int schema = central::SchemaVersion, bool replicated = false);
    bool IsReady() const { return ready_; }
    const QString& Error() const { return error_; }
    PgCluster& Cluster() { return cluster_; }

    // How a station (a role of the same name) or the superuser connects to "lab".
    QString StationConninfo(const QString& station) const;
    QString AdminConninfo() const;

    // As the superuser, on "lab"; raises std::runtime_error.
    QList<QStringList> Query(const QString& sql) const;
    // A run's readings as the store holds them, ordered by seq; `station` empty: any station's.
    QList<central::ReadingRow> Readings(const QUuid& run, const QString& station = {}) const;
    std::int64_t Count(const QString& table) const;

private:
    PgCluster cluster_;
    bool ready_ = false;
    QString error_;
};

// A fresh encrypted log in a temporary folder, and connections of their own to it.
class OutboxLog {
public:
    OutboxLog();
    bool IsReady() const { return ready_; }
    QString Path() const;
    lab::LogOpener Opener() const;
    std::unique_ptr<TADOConnection> Open() const; // connected
    // The password its logs are keyed with.
    static QString Password();

private:
    QTemporaryDir dir_;
    bool ready_ = false;
};

// A connection of its own to the log at path, keyed as OutboxLog keys its logs.
lab::LogOpener OpenerFor(const QString& path);

// Upload timing with quick retries, so that a store back (or another server found) is written
// to within a second or so.
central::Uploader::Options QuickUploads();

// Readings with distinct values, taken `gapMs` apart from `start`.
// A reading and the end of a run that polled, as a run::Session reports them, for driving a
// station by hand.
run::Reading Taken(std::int64_t index, const frames::ReplyFields& raw, const QDateTime& at,
                   double ah = 0, double wh = 0);
run::EndInfo Ended(run::EndReason reason, const QDateTime& at, double ah, double wh,
                   std::int64_t readings);

central::ReadingRow Reading(const QUuid& run, std::int64_t seq, const QDateTime& start,
                            int gapMs = 50);

} // namespace labkit
