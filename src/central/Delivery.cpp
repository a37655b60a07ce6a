#include "central/Delivery.h"

#include "central/Connection.h"
#include "central/SqlArrays.h"
#include "central/StoreProblem.h"

#include <QStringList>

namespace central {

QString SyncProblem(const QString& synchronousCommit, const QString& standbyNames) {
    if (standbyNames.trimmed().isEmpty())
        return QStringLiteral("synchronous_standby_names is empty");
    // on, remote_apply and remote_write wait for the standby; local and off do not.
    static const QStringList waits = {QStringLiteral("on"), QStringLiteral("remote_apply"),
                                      QStringLiteral("remote_write")};
    if (!waits.contains(synchronousCommit.trimmed().toLower()))
        return QStringLiteral("synchronous_commit is %1").arg(synchronousCommit.trimmed());
    return {};
}

Delivery Deliver(Connection& c, const Batch& batch, const QString& stationKey, bool requireSync,
                 int timeoutMs) {
    // A batch whose answer was lost is sent again and changes nothing in the store. The
    // replication settings come with the answer, read in the same transaction as the commit.
    const ReadingArrays readings(batch.readings);
    const EventArrays events(batch.events);
    QList<QByteArray> params{batch.station.toUtf8(),
                             stationKey.isEmpty() ? QByteArray() : stationKey.toUtf8(),
                             RunsJson(batch.runs)};
    params << readings.Params() << events.Params() << QByteArray::number(qlonglong(batch.pending));
    const QString what = QStringLiteral("hand a batch of station %1 to the lab store at %2")
                             .arg(batch.station, c.Server());
    const auto r = c.Exec("SELECT lab.upload($1, $2, $3::jsonb, $4::uuid[], $5::bigint[], "
                          "$6::timestamptz[], $7::float8[], $8::float8[], $9::float8[], "
                          "$10::uuid[], $11::bigint[], $12::timestamptz[], $13::text[], "
                          "$14::text[], $15::bigint), current_setting('synchronous_commit'), "
                          "current_setting('synchronous_standby_names')",
                          params, timeoutMs);
    using O = Delivery::Outcome;
    using platform::Problem;
    if (r.ok()) {
        if (!requireSync) return {O::Committed, {}};
        // A warning after the commit is the server giving up its wait for the standby
        // (cancelled): committed here, perhaps not there.
        if (!r->Warnings().isEmpty())
            return {O::Unconfirmed, Problem::Transient(what, r->Warnings().join(u' '))};
        const QString problem = SyncProblem(r->Text(0, 1), r->Text(0, 2));
        if (problem.isEmpty()) return {O::Committed, {}};
        return {O::Unconfirmed,
                Problem::Fault(what, problem,
                               QStringLiteral("make the store commit through a synchronous "
                                              "standby, or turn central_require_sync off"))};
    }
    const QString state = c.SqlState();
    // read_only_sql_transaction: a standby, or a primary made read-only for a switchover.
    if (state == QLatin1String("25006")) {
        c.Close();
        return {O::NotPrimary,
                Problem::Transient(what, r.problem().why.section(u'\n', 0, 0).simplified())};
    }
    // The connection failed, or a connection exception or the server shutting down was
    // reported before the line went.
    if (!c.IsOpen() || state.startsWith(QLatin1String("08")) ||
        state.startsWith(QLatin1String("57P"))) {
        c.Close();
        return {O::Lost, Problem::Transient(what, r.problem().why)};
    }
    if (state == QLatin1String("42883"))
        return {
            O::Refused,
            Problem::Fault(what, QStringLiteral("the store's schema is older than this program's; "
                                                "run drenavo-cli central init on it (%1)")
                                     .arg(r.problem().why.simplified()))};
    return {O::Refused, While(what, r.problem())};
}

} // namespace central
