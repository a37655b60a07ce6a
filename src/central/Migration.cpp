#include "Migration.h"

#include "Connection.h"

#include <QRegularExpression>

namespace central {

namespace {

struct Step {
    int version;
    const char* summary;
    const char* sql;
};

// Each step runs once, in order; a step is never edited once released: a change is a new step.
const Step kSteps[] = {
    {1, "tables station, run, reading (by month), event; roles; row-level security", R"SQL(
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'drenavo_station') THEN
    CREATE ROLE drenavo_station NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'drenavo_reader') THEN
    CREATE ROLE drenavo_reader NOLOGIN;
  END IF;
END $$;

CREATE TABLE lab.station (
  name text PRIMARY KEY CHECK (name ~ '^[A-Za-z0-9._-]{1,64}$'),
  role name NOT NULL UNIQUE,
  added_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE lab.run (
  id uuid PRIMARY KEY,
  station text NOT NULL REFERENCES lab.station (name),
  started_at timestamptz NOT NULL,
  ended_at timestamptz,
  end_reason text,
  end_detail text,
  min_voltage_v double precision NOT NULL,
  interval_ms integer NOT NULL,
  ah double precision,
  wh double precision,
  readings bigint
);
CREATE INDEX run_started ON lab.run (started_at);
CREATE INDEX run_station_started ON lab.run (station, started_at);

-- A partitioned table's keys must hold its partition key, so the time is part of the primary
-- key; a reading's time never changes, so (run_id, seq) stays unique in practice.
CREATE TABLE lab.reading (
  run_id uuid NOT NULL REFERENCES lab.run (id),
  seq bigint NOT NULL,
  at timestamptz NOT NULL,
  current_a double precision NOT NULL,
  voltage_v double precision NOT NULL,
  power_w double precision NOT NULL,
  PRIMARY KEY (run_id, seq, at)
) PARTITION BY RANGE (at);
CREATE TABLE lab.reading_default PARTITION OF lab.reading DEFAULT;

CREATE TABLE lab.event (
  run_id uuid NOT NULL REFERENCES lab.run (id),
  seq bigint NOT NULL,
  at timestamptz NOT NULL,
  kind text NOT NULL,
  detail text NOT NULL DEFAULT '',
  PRIMARY KEY (run_id, seq)
);

-- A station is the role it logs in as.
CREATE FUNCTION lab.my_station() RETURNS text
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$ SELECT name FROM lab.station WHERE role = session_user $f$;

CREATE FUNCTION lab.owns_run(p_run uuid) RETURNS boolean
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$ SELECT EXISTS (SELECT 1 FROM lab.run r JOIN lab.station s ON s.name = r.station
                        WHERE r.id = p_run AND s.role = session_user) $f$;

-- The one change a station makes to a row: the end of its own run, once.
CREATE FUNCTION lab.end_run(p_id uuid, p_ended timestamptz, p_reason text, p_detail text,
                            p_ah double precision, p_wh double precision, p_readings bigint)
  RETURNS boolean
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$
BEGIN
  UPDATE lab.run SET ended_at = p_ended, end_reason = p_reason, end_detail = p_detail,
                     ah = p_ah, wh = p_wh, readings = p_readings
   WHERE id = p_id AND station = lab.my_station() AND ended_at IS NULL;
  RETURN FOUND;
END $f$;

-- The partition of the month (UTC) holding p_at, made when missing. False when the default
-- partition already holds readings of that month: they stay there, and so do later ones.
CREATE FUNCTION lab.month_ready(p_at timestamptz) RETURNS boolean
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$
DECLARE
  m timestamp := date_trunc('month', p_at AT TIME ZONE 'UTC');
  part text := 'reading_' || to_char(m, 'YYYY_MM');
BEGIN
  IF to_regclass('lab.' || part) IS NOT NULL THEN
    RETURN true;
  END IF;
  EXECUTE format('CREATE TABLE lab.%I PARTITION OF lab.reading FOR VALUES FROM (%L) TO (%L)',
                 part, m::text || '+00', (m + interval '1 month')::text || '+00');
  RETURN true;
EXCEPTION
  WHEN duplicate_table THEN RETURN true;
  WHEN check_violation THEN RETURN false;
END $f$;

REVOKE ALL ON SCHEMA lab FROM PUBLIC;
GRANT USAGE ON SCHEMA lab TO drenavo_station, drenavo_reader;
REVOKE ALL ON FUNCTION lab.my_station(), lab.owns_run(uuid),
  lab.end_run(uuid, timestamptz, text, text, double precision, double precision, bigint),
  lab.month_ready(timestamptz) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION lab.my_station(), lab.owns_run(uuid),
  lab.end_run(uuid, timestamptz, text, text, double precision, double precision, bigint),
  lab.month_ready(timestamptz) TO drenavo_station;

-- Stations insert and read nothing; readers read everything.
GRANT INSERT ON lab.run, lab.reading, lab.event TO drenavo_station;
GRANT SELECT ON lab.station, lab.run, lab.reading, lab.event TO drenavo_reader;

ALTER TABLE lab.station ENABLE ROW LEVEL SECURITY;
ALTER TABLE lab.run ENABLE ROW LEVEL SECURITY;
ALTER TABLE lab.reading ENABLE ROW LEVEL SECURITY;
ALTER TABLE lab.event ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_runs ON lab.run FOR INSERT TO drenavo_station
  WITH CHECK (station = lab.my_station());
CREATE POLICY own_readings ON lab.reading FOR INSERT TO drenavo_station
  WITH CHECK (lab.owns_run(run_id));
CREATE POLICY own_events ON lab.event FOR INSERT TO drenavo_station
  WITH CHECK (lab.owns_run(run_id));
CREATE POLICY readers ON lab.station FOR SELECT TO drenavo_reader USING (true);
CREATE POLICY readers ON lab.run FOR SELECT TO drenavo_reader USING (true);
CREATE POLICY readers ON lab.reading FOR SELECT TO drenavo_reader USING (true);
CREATE POLICY readers ON lab.event FOR SELECT TO drenavo_reader USING (true);
)SQL"},
};

// Any fixed number: administrators running the migration at once take turns on it.
constexpr const char* kLock = "SELECT pg_advisory_xact_lock(7413020519)";

bool Run(Connection& c, const QByteArray& sql, QString* error,
         const QList<QByteArray>& params = {}) {
    const Result r = c.Exec(sql, params, 120000);
    if (!r.Ok()) *error = r.Error();
    return r.Ok();
}

} // namespace

bool Migrate(Connection& c, MigrationReport* report, QString* error) {
    *report = {};
    if (!Run(c, "BEGIN", error)) return false;
    auto fail = [&] {
        c.Exec("ROLLBACK");
        return false;
    };
    if (!Run(c, kLock, error) || !Run(c, "CREATE SCHEMA IF NOT EXISTS lab", error) ||
        !Run(c,
             "CREATE TABLE IF NOT EXISTS lab.schema_version (version integer PRIMARY KEY, "
             "applied_at timestamptz NOT NULL DEFAULT now(), summary text NOT NULL)",
             error))
        return fail();
    const Result found = c.Exec("SELECT coalesce(max(version), 0) FROM lab.schema_version");
    if (!found.Ok()) {
        *error = found.Error();
        return fail();
    }
    report->from = found.Text(0, 0).toInt();
    report->to = report->from;
    if (report->from > SchemaVersion) {
        *error = QStringLiteral("the central store is at schema version %1, newer than this "
                                "program's %2: use a newer program")
                     .arg(report->from)
                     .arg(SchemaVersion);
        return fail();
    }
    for (const Step& step : kSteps) {
        if (step.version <= report->from) continue;
        if (!Run(c, step.sql, error) ||
            !Run(c, "INSERT INTO lab.schema_version (version, summary) VALUES ($1, $2)", error,
                 {QByteArray::number(step.version), step.summary})) {
            *error = QStringLiteral("step %1: %2").arg(step.version).arg(*error);
            return fail();
        }
        report->applied
            << QStringLiteral("%1: %2").arg(step.version).arg(QString::fromUtf8(step.summary));
        report->to = step.version;
    }
    if (!Run(c,
             "SELECT lab.month_ready(now()), lab.month_ready(date_trunc('month', now() AT TIME "
             "ZONE 'UTC') AT TIME ZONE 'UTC' + interval '1 month')",
             error))
        return fail();
    return Run(c, "COMMIT", error);
}

bool AddStation(Connection& c, const QString& name, const QString& role, QString* error) {
    static const QRegularExpression stationName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (!stationName.match(name).hasMatch()) {
        *error = QStringLiteral("station '%1': expected 1 to 64 letters, digits, '.', '_' or '-'")
                     .arg(name);
        return false;
    }
    if (role.isEmpty() || role.toUtf8().size() > 63) {
        *error = QStringLiteral("role '%1': expected 1 to 63 bytes").arg(role);
        return false;
    }
    const QByteArray quoted = c.QuoteIdentifier(role);
    if (quoted.isEmpty()) {
        *error = QStringLiteral("not connected");
        return false;
    }
    if (!Run(c, "BEGIN", error)) return false;
    auto fail = [&] {
        c.Exec("ROLLBACK");
        return false;
    };
    const Result exists = c.Exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {role.toUtf8()});
    if (!exists.Ok()) {
        *error = exists.Error();
        return fail();
    }
    if (exists.Rows() == 0 && !Run(c, "CREATE ROLE " + quoted + " LOGIN", error)) return fail();
    if (!Run(c, "GRANT drenavo_station TO " + quoted, error) ||
        !Run(c,
             "INSERT INTO lab.station (name, role) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE "
             "SET role = EXCLUDED.role",
             error, {name.toUtf8(), role.toUtf8()}))
        return fail();
    return Run(c, "COMMIT", error);
}

} // namespace central
