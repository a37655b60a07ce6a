/*
 * Reads the log's runs, readings and events for a span of time through an OutboxSpan and delivers
 * them to the central store in batches of up to kBatchRows, one batch at a time. A batch moves the
 * span on only once the store has committed it. Delivery problems either move the connection to
 * the next listed server or end the resend, depending on the outcome. The report carries the
 * span's runs and stations, plus the counts of what was committed.
 */
#include "lab/Resend.h"

#include "central/Connection.h"
#include "central/Conninfo.h"
#include "central/Delivery.h"
#include "lab/OutboxSpan.h"
#include "store/ADOConnection.h"

namespace lab {

namespace {

constexpr int kBatchRows = 5000;
constexpr int kTimeoutMs = 30000;

} // namespace

// The span is made from a fresh connection to the log, so a log that cannot be opened or read
// becomes a Fault before any server is contacted.
platform::Result<ResendReport> Resend(const Settings& settings, const LogOpener& openLog,
                                      const QDateTime& since,
                                      const std::optional<QDateTime>& until) {
    using platform::Problem;
    const QString unread = QStringLiteral("cannot read the log's runs");
    ResendReport report;
    std::unique_ptr<OutboxSpan> span;
    try {
        span = std::make_unique<OutboxSpan>(openLog(), since, until);
    } catch (const std::exception& failure) {
        return Problem::Fault(unread, QString::fromUtf8(failure.what()));
    }
    report.runs = span->Runs();
    report.stations = span->Stations();
    const QString where = central::DescribeConninfo(settings.central);
    central::Connection c;
    // A server that fails or takes no writes is left for the next one listed; after as many
    // failures as there are chances for every server to have been tried, the resend gives up.
    int failures = 0;
    QString last;
    // Failures are counted across the whole resend and are never reset by a commit. The first
    // three failures each return true and lead to another try; the fourth returns false and ends
    // the resend.
    auto retry = [&](const QString& why) {
        last = why;
        c.TryNextServer();
        return ++failures < 4;
    };
    for (;;) {
        auto next = span->Next(kBatchRows);
        if (!next) return Problem::Fault(unread, next.problem().why);
        const central::Batch batch = std::move(next).value();
        if (batch.IsEmpty()) return report;
        // The connection stays open between batches; it is opened again only after a failure has
        // closed it or after the switch to the next server. Opening may take half of kTimeoutMs,
        // that is 15000 ms.
        if (!c.IsOpen()) {
            if (const platform::Status open =
                    c.Open(settings.central, QStringLiteral("drenavo-cli resend"), kTimeoutMs / 2);
                !open) {
                // The batch was not acknowledged, so the next turn of the loop reads the span from
                // the same point.
                if (retry(open.problem().why)) continue;
                return Problem::Transient(
                    QStringLiteral("cannot reach the central store (%1)").arg(where),
                    open.problem().why.simplified());
            }
        }
        // Taken before delivery, so that a failure names the server that was tried, not the one
        // that retry switches to.
        const QString server = c.Server();
        const central::Delivery sent =
            central::Deliver(c, batch, settings.centralKey, settings.requireSync, kTimeoutMs);
        using O = central::Delivery::Outcome;
        switch (sent.outcome) {
        case O::Committed:
            (void)span->Acknowledge(batch); // moves the span on; cannot fail
            report.readings += batch.readings.size();
            report.events += batch.events.size();
            ++report.batches;
            continue;
        case O::Lost:
        case O::NotPrimary:
            if (retry(QStringLiteral("%1: %2").arg(server, sent.problem.why))) continue;
            return Problem::Transient(
                QStringLiteral("the central store (%1) took no writes").arg(where),
                last.simplified());
        // No retry here: the rows are already stored, so running the resend again later is what is
        // asked.
        case O::Unconfirmed:
            return Problem::Transient(
                QStringLiteral("the central store (%1) does not replicate synchronously (%2)")
                    .arg(where, sent.problem.why),
                QStringLiteral("what was sent is stored but not confirmed by a standby, as "
                               "central_require_sync asks; run it again once it is"));
        case O::Refused:
            return Problem::Fault(
                QStringLiteral("the central store (%1) refuses the rows").arg(where),
                sent.problem.why.simplified());
        }
    }
}

} // namespace lab
