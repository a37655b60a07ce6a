/*
 * Gathers a snapshot of the store with three statements on one connection: the server's clock, one
 * row per station, and one row per child partition of lab.reading. The first one that fails ends
 * the read, with its problem reported under `what`. Times come back as epoch milliseconds in text,
 * so they become UTC QDateTimes without parsing the server's date formats.
 */
#include "central/LabStatus.h"

#include "central/Connection.h"
#include "central/StoreProblem.h"

namespace central {

namespace {

// A SQL NULL, such as a station that never uploaded or has no run, becomes an invalid QDateTime.
// Anything else is read as a millisecond count since the epoch, in UTC.
QDateTime Ms(const Rows& r, int row, int column) {
    return r.IsNull(row, column)
               ? QDateTime()
               : QDateTime::fromMSecsSinceEpoch(r.Text(row, column).toLongLong(), Qt::UTC);
}

} // namespace

platform::Result<LabStatus> ReadLabStatus(Connection& c) {
    const QString what = QStringLiteral("read the lab store's status at %1").arg(c.Server());
    const auto now = c.Exec("SELECT (extract(epoch FROM now()) * 1000)::bigint");
    if (!now) return While(what, now.problem());
    // Columns: name, last upload in ms, backlog, count of runs with no end, and start of the
    // latest run in ms. The rows are sorted by name.
    const auto stations =
        c.Exec("SELECT s.name, (extract(epoch FROM s.last_upload_at) * 1000)::bigint, s.backlog, "
               "(SELECT count(*) FROM lab.run r WHERE r.station = s.name AND r.ended_at IS NULL), "
               "(SELECT (extract(epoch FROM max(r.started_at)) * 1000)::bigint FROM lab.run r "
               "WHERE r.station = s.name) FROM lab.station s ORDER BY s.name");
    if (!stations) return While(what, stations.problem());
    // Children of lab.reading come from pg_inherits, so the default partition is listed too.
    // pg_get_expr renders each child's bound as SQL text ("DEFAULT" for the default partition).
    const auto parts = c.Exec(
        "SELECT n.nspname || '.' || p.relname, pg_get_expr(p.relpartbound, p.oid), "
        "pg_total_relation_size(p.oid), p.reltuples::bigint FROM pg_inherits i "
        "JOIN pg_class p ON p.oid = i.inhrelid JOIN pg_namespace n ON n.oid = p.relnamespace "
        "WHERE i.inhparent = 'lab.reading'::regclass ORDER BY p.relname");
    if (!parts) return While(what, parts.problem());
    LabStatus status;
    status.serverNowUtc = Ms(*now, 0, 0);
    for (int i = 0; i < stations->Count(); ++i) {
        StationStatus s;
        s.name = stations->Text(i, 0);
        s.lastUploadUtc = Ms(*stations, i, 1);
        // backlog stays empty until lab.upload first sets it; count(*) in column 3 is never NULL.
        if (!stations->IsNull(i, 2)) s.backlog = stations->Text(i, 2).toLongLong();
        s.openRuns = stations->Text(i, 3).toLongLong();
        s.lastRunUtc = Ms(*stations, i, 4);
        status.stations << s;
    }
    for (int i = 0; i < parts->Count(); ++i) {
        PartitionStatus p;
        p.name = parts->Text(i, 0);
        p.range = parts->Text(i, 1);
        p.bytes = parts->Text(i, 2).toLongLong();
        // -1: never counted by the server (no ANALYZE or VACUUM yet).
        if (const std::int64_t n = parts->Text(i, 3).toLongLong(); n >= 0) p.rows = n;
        status.partitions << p;
    }
    return status;
}

} // namespace central
