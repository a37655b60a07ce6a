#pragma once

#include "central/Batch.h"

#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <variant>

class TADOConnection;

// The lab's outbox: tables beside the reading log, in the same encrypted file, that hold each
// run, its readings and its events as numbers in SI units and times in UTC, and how far the
// central store has received them. Clearing the log (table Drenavo) leaves them alone, so no
// reading is lost to the central store by it; they are the run's own record on the station.
namespace lab {

// A connection of its own to the log, not yet connected; made on the thread that uses it.
using LogOpener = std::function<std::unique_ptr<TADOConnection>()>;
// The program's own log (TDataModdulADO::ConfigureConnection).
LogOpener ProgramLog();

// Connects (when not yet) and makes the outbox's tables when missing. Raises EDatabaseError.
void PrepareOutbox(TADOConnection& connection);

// One thing to write: a run begun, a reading, an event, or a run ended (a RunRow with its end).
struct RunBegun {
    central::RunRow run;
};
struct RunFinished {
    central::RunRow run;
};
using Entry = std::variant<RunBegun, central::ReadingRow, central::EventRow, RunFinished>;

// Writes entries in one transaction, in order. A run's end notes how far the readings and
// events reach at that point, so that the end is sent only with or after the last of them.
// Raises EDatabaseError; nothing is written then.
void WriteEntries(TADOConnection& connection, const QList<Entry>& entries);

// The entries as a write into the log's own transaction (run::LogWriter::Along), with a
// reading's row or alone; the outbox's tables are made first when missing, once per connection
// session (noted in `prepared`, shared by the writes of one station).
std::function<void(TADOConnection&)> AlongWriteOf(QList<Entry> entries,
                                                  std::shared_ptr<std::atomic<quint64>> prepared);

// The central uploader's source: what the store has not acknowledged, read from the outbox.
class OutboxBacklog : public central::Backlog {
public:
    // Connects and prepares the outbox; Raises EDatabaseError.
    explicit OutboxBacklog(std::unique_ptr<TADOConnection> connection);
    ~OutboxBacklog() override;
    platform::Result<central::Batch> Next(int maxRows) override;
    platform::Status Acknowledge(const central::Batch& batch) override;

private:
    std::unique_ptr<TADOConnection> connection_;
};

// A failure of the outbox told as `what` ("read the local outbox"): worth retrying when the log
// was busy or locked by another connection, not when it cannot be read at all.
platform::Problem OutboxProblem(const QString& what, const std::exception& failure);

// What the outbox holds, for tests and tools: every reading of a run in order.
QList<central::ReadingRow> OutboxReadings(TADOConnection& connection, const QUuid& run);
// Readings not yet acknowledged by the central store.
std::int64_t OutboxPending(TADOConnection& connection);

} // namespace lab
