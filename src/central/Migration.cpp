/*
 * Creates and upgrades the lab store's schema, and registers stations and the ingest role. Migrate
 * works in one transaction under a transaction-scoped advisory lock. It runs each step of kSteps
 * above the version recorded in lab.schema_version and up to upTo, records each one, makes the
 * partitions for the present and next month, and commits. Any failure rolls the whole run back.
 * AddStation, SetStationKey and AddIngestRole write the roles and lab.station rows that the steps'
 * functions check. NewStationKey makes keys of the form IsStationKey accepts. Every statement goes
 * through Run with a 120 s timeout.
 */
#include "central/Migration.h"

#include "central/Connection.h"
#include "central/StoreProblem.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace central {

namespace {

// One schema step, run as a single Exec without parameters, which is what lets its text hold many
// statements. Migrate selects steps by version alone and sets report.to to the last step applied,
// so versions must rise along kSteps.
struct Step {
    // Stored in lab.schema_version; the largest stored value is the version Migrate starts from.
    int version;
    // Stored with the version in lab.schema_version and shown to the administrator as "N: summary"
    // in the report.
    const char* summary;
    // In step 3, extend_reading_blocks keeps an unbroken run of full blocks. With blocks 0..4 kept
    // (small = 4) and full blocks 5, 6 and 8 found, row_number gives k = 1, 2, 3 and block - small
    // gives 1, 2, 4, so only blocks 5 and 6 are added. A p_from of 200 (200/32 = 6 > 5) adds
    // nothing.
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
    {2,
     "runs keyed by station and id; run labels; partitions only for months near the server's "
     "clock; one upload function for stations with a role or a key; the ingest role",
     R"SQL(
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'drenavo_ingest') THEN
    CREATE ROLE drenavo_ingest NOLOGIN;
  END IF;
END $$;
GRANT USAGE ON SCHEMA lab TO drenavo_ingest;

-- A run id is its station's: another station holding the same id cannot block it. The foreign
-- keys to lab.run go first, then the keys change.
DO $$
DECLARE c record;
BEGIN
  FOR c IN SELECT conrelid::regclass AS tbl, conname FROM pg_constraint
            WHERE contype = 'f' AND confrelid = 'lab.run'::regclass AND conparentid = 0
  LOOP
    EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', c.tbl, c.conname);
  END LOOP;
END $$;
DROP POLICY own_readings ON lab.reading;
DROP POLICY own_events ON lab.event;
DROP FUNCTION lab.owns_run(uuid);

ALTER TABLE lab.reading ADD COLUMN station text;
ALTER TABLE lab.event ADD COLUMN station text;
UPDATE lab.reading g SET station = r.station FROM lab.run r WHERE r.id = g.run_id;
UPDATE lab.event e SET station = r.station FROM lab.run r WHERE r.id = e.run_id;
-- A station of an earlier program inserts without naming its station: it is the role's.
ALTER TABLE lab.reading ALTER COLUMN station SET NOT NULL,
  ALTER COLUMN station SET DEFAULT lab.my_station();
ALTER TABLE lab.event ALTER COLUMN station SET NOT NULL,
  ALTER COLUMN station SET DEFAULT lab.my_station();
ALTER TABLE lab.reading DROP CONSTRAINT reading_pkey, ADD PRIMARY KEY (station, run_id, seq, at);
ALTER TABLE lab.event DROP CONSTRAINT event_pkey, ADD PRIMARY KEY (station, run_id, seq);
ALTER TABLE lab.run DROP CONSTRAINT run_pkey, ADD PRIMARY KEY (station, id);
CREATE INDEX run_id ON lab.run (id);
CREATE INDEX run_open ON lab.run (station) WHERE ended_at IS NULL;
ALTER TABLE lab.reading ADD FOREIGN KEY (station, run_id) REFERENCES lab.run (station, id);
ALTER TABLE lab.event ADD FOREIGN KEY (station, run_id) REFERENCES lab.run (station, id);
CREATE POLICY own_readings ON lab.reading FOR INSERT TO drenavo_station
  WITH CHECK (station = lab.my_station());
CREATE POLICY own_events ON lab.event FOR INSERT TO drenavo_station
  WITH CHECK (station = lab.my_station());

-- What a run tested. Only these keys, every value a text; "every run of cell X" is one lookup.
ALTER TABLE lab.run ADD COLUMN labels jsonb NOT NULL DEFAULT '{}'
  CONSTRAINT run_labels_known CHECK (
    jsonb_typeof(labels) = 'object'
    AND labels - ARRAY['device', 'cell', 'batch', 'operator', 'profile', 'cycle', 'note'] = '{}'
    AND NOT jsonb_path_exists(labels, '$.* ? (@.type() != "string")'));
CREATE INDEX run_labels ON lab.run USING gin (labels jsonb_path_ops);

-- A station proves itself by its own role, or (through a pooler, as the shared ingest role) by
-- a key of its own, kept here only as its SHA-256. What it last said about its backlog, and when.
ALTER TABLE lab.station ALTER COLUMN role DROP NOT NULL,
  ADD COLUMN key_sha256 bytea,
  ADD COLUMN last_upload_at timestamptz,
  ADD COLUMN backlog bigint;
REVOKE SELECT ON lab.station FROM drenavo_reader;
GRANT SELECT (name, role, added_at, last_upload_at, backlog) ON lab.station TO drenavo_reader;

-- Partitions only for the months around the server's own clock (the previous, the present, the
-- next): whatever times a station sends, it cannot make the table grow a partition per month of
-- any year. Other months' readings go to the default partition. False when no partition is made
-- for that month, or when the default partition already holds readings of it.
CREATE OR REPLACE FUNCTION lab.month_ready(p_at timestamptz) RETURNS boolean
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$
DECLARE
  now_m timestamp := date_trunc('month', now() AT TIME ZONE 'UTC');
  m timestamp;
  part text;
  waited text;
BEGIN
  IF p_at IS NULL THEN
    RAISE EXCEPTION 'lab.month_ready: a reading''s time is needed, not NULL'
      USING ERRCODE = 'null_value_not_allowed';
  END IF;
  IF NOT isfinite(p_at) THEN
    RAISE EXCEPTION 'lab.month_ready: % is no reading''s time', p_at
      USING ERRCODE = 'invalid_parameter_value';
  END IF;
  m := date_trunc('month', p_at AT TIME ZONE 'UTC');
  IF m < now_m - interval '1 month' OR m > now_m + interval '1 month' THEN
    RETURN false;
  END IF;
  part := 'reading_' || to_char(m, 'YYYY_MM');
  IF to_regclass('lab.' || part) IS NOT NULL THEN
    RETURN true;
  END IF;
  -- Making a partition locks the whole table: it waits at most this long for readers of it,
  -- rather than holding up everyone queued behind it.
  waited := current_setting('lock_timeout');
  PERFORM set_config('lock_timeout', '5s', true);
  EXECUTE format('CREATE TABLE lab.%I PARTITION OF lab.reading FOR VALUES FROM (%L) TO (%L)',
                 part, m::text || '+00', (m + interval '1 month')::text || '+00');
  PERFORM set_config('lock_timeout', waited, true);
  RETURN true;
EXCEPTION
  WHEN duplicate_table THEN RETURN true;
  WHEN check_violation THEN RETURN false;
END $f$;

-- One batch of one station, in one statement (so one transaction, also through a pooler that
-- shares server connections between transactions): its runs (as JSON: their start, labels and
-- end), readings and events. Rows the store holds already are kept as they are, so a batch sent
-- again changes nothing. p_key NULL: the station is the role's own; else the station's key.
CREATE FUNCTION lab.upload(p_station text, p_key text, p_runs jsonb,
    p_reading_run uuid[], p_reading_seq bigint[], p_reading_at timestamptz[],
    p_current_a double precision[], p_voltage_v double precision[], p_power_w double precision[],
    p_event_run uuid[], p_event_seq bigint[], p_event_at timestamptz[], p_event_kind text[],
    p_event_detail text[], p_pending bigint)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$
DECLARE
  month timestamptz;
BEGIN
  IF p_key IS NULL THEN
    IF p_station IS DISTINCT FROM lab.my_station() THEN
      RAISE EXCEPTION 'role % is not bound to station %', session_user, p_station
        USING ERRCODE = 'insufficient_privilege';
    END IF;
  ELSIF NOT EXISTS (SELECT 1 FROM lab.station WHERE name = p_station
                      AND key_sha256 = sha256(convert_to(p_key, 'UTF8'))) THEN
    RAISE EXCEPTION 'station % is not registered with this key', p_station
      USING ERRCODE = 'invalid_authorization_specification';
  END IF;
  -- The months of these readings get their partitions before any row is written: making one
  -- locks the whole table, which must never wait on rows this transaction holds.
  FOR month IN SELECT DISTINCT date_trunc('month', a, 'UTC') FROM unnest(p_reading_at) AS a
                WHERE isfinite(a) LOOP
    PERFORM lab.month_ready(month);
  END LOOP;
  INSERT INTO lab.run (station, id, started_at, min_voltage_v, interval_ms, labels)
  SELECT p_station, (r->>'id')::uuid, (r->>'started_at')::timestamptz,
         (r->>'min_voltage_v')::double precision, (r->>'interval_ms')::integer,
         CASE WHEN jsonb_typeof(r->'labels') = 'object' THEN
           coalesce((SELECT jsonb_object_agg(k, v) FROM jsonb_each(r->'labels') AS l(k, v)
                      WHERE k = ANY (ARRAY['device', 'cell', 'batch', 'operator', 'profile',
                                           'cycle', 'note'])
                        AND jsonb_typeof(v) = 'string'), '{}')
         ELSE '{}' END
    FROM jsonb_array_elements(p_runs) AS r
  ON CONFLICT DO NOTHING;
  INSERT INTO lab.reading (station, run_id, seq, at, current_a, voltage_v, power_w)
  SELECT p_station, u.* FROM unnest(p_reading_run, p_reading_seq, p_reading_at, p_current_a,
                                    p_voltage_v, p_power_w) AS u
  ON CONFLICT DO NOTHING;
  INSERT INTO lab.event (station, run_id, seq, at, kind, detail)
  SELECT p_station, u.* FROM unnest(p_event_run, p_event_seq, p_event_at, p_event_kind,
                                    p_event_detail) AS u
  ON CONFLICT DO NOTHING;
  UPDATE lab.run AS x
     SET ended_at = (r->>'ended_at')::timestamptz, end_reason = r->>'end_reason',
         end_detail = r->>'end_detail', ah = (r->>'ah')::double precision,
         wh = (r->>'wh')::double precision, readings = (r->>'readings')::bigint
    FROM jsonb_array_elements(p_runs) AS r
   WHERE r ? 'ended_at' AND x.station = p_station AND x.id = (r->>'id')::uuid
     AND x.ended_at IS NULL;
  UPDATE lab.station SET last_upload_at = now(), backlog = p_pending WHERE name = p_station;
END $f$;
REVOKE ALL ON FUNCTION lab.upload FROM PUBLIC;
GRANT EXECUTE ON FUNCTION lab.upload TO drenavo_station, drenavo_ingest;
)SQL"},
    {3,
     "the supervisor role; the record of remote stops; readings by time and in blocks for the "
     "lab's page",
     R"SQL(
-- Supervisors see what readers see and may also stop a running station from the lab's page.
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'drenavo_supervisor') THEN
    CREATE ROLE drenavo_supervisor NOLOGIN;
  END IF;
END $$;
GRANT drenavo_reader TO drenavo_supervisor;

-- Every "Load OFF" pressed on the lab's page: who pressed it (as the page's server vouches),
-- which station and run, when, and whether the command went out. recorded_by is the role that
-- wrote the row: it takes no value from the writer (no column right).
CREATE TABLE lab.remote_stop (
  id bigserial PRIMARY KEY,
  at timestamptz NOT NULL DEFAULT now(),
  who text NOT NULL,
  station text NOT NULL,
  run_id uuid,
  sent boolean NOT NULL,
  detail text NOT NULL DEFAULT '',
  recorded_by name NOT NULL DEFAULT session_user
);
GRANT SELECT ON lab.remote_stop TO drenavo_reader;
GRANT INSERT (who, station, run_id, sent, detail) ON lab.remote_stop TO drenavo_supervisor;
GRANT USAGE ON SEQUENCE lab.remote_stop_id_seq TO drenavo_supervisor;

-- A span of a run's readings by time, read from the index alone: the page's curve of a run of
-- millions of readings is drawn from the part in view.
CREATE INDEX reading_time ON lab.reading (station, run_id, at)
  INCLUDE (voltage_v, current_a, power_w);
-- The runs list, newest first, a page at a time from the last row shown.
CREATE INDEX run_newest ON lab.run (started_at, station, id);

-- A run's readings summed up in blocks of consecutive readings (32, and 1024 made of those): the
-- time they span and their lowest and highest V, A and W. Only an unbroken front of full blocks
-- is kept, so every reading after it is still read one by one and none is ever left out; a
-- block once kept never changes, since a reading never does.
CREATE TABLE lab.reading_block (
  station text NOT NULL,
  run_id uuid NOT NULL,
  size integer NOT NULL,
  block bigint NOT NULL,
  t0 timestamptz NOT NULL,
  t1 timestamptz NOT NULL,
  vmin double precision NOT NULL,
  vmax double precision NOT NULL,
  amin double precision NOT NULL,
  amax double precision NOT NULL,
  wmin double precision NOT NULL,
  wmax double precision NOT NULL,
  n integer NOT NULL,
  PRIMARY KEY (station, run_id, size, block),
  FOREIGN KEY (station, run_id) REFERENCES lab.run (station, id)
);
CREATE INDEX reading_block_time ON lab.reading_block (station, run_id, size, t0);
GRANT SELECT ON lab.reading_block TO drenavo_reader;

-- Adds the full blocks of 32 that follow those kept, as far as they go unbroken, then the blocks
-- of 1024 those complete. Returns how many blocks it added. It reads only the readings after the
-- kept blocks: for an upload, whose batch follows on from those before it, that is the batch
-- and at most a block before it, however long the run is. p_from (NULL: none), the first seq of
-- a batch: when the kept blocks stop a whole block or more before it, the readings between are
-- not the batch's to sum up (a gap, or readings that came another way): it adds nothing, and the
-- page's server fills that run when it next looks.
CREATE FUNCTION lab.extend_reading_blocks(p_station text, p_run uuid, p_from bigint)
  RETURNS bigint
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
  AS $f$
DECLARE
  small bigint;
  large bigint;
  added bigint := 0;
  got bigint;
BEGIN
  SELECT coalesce(max(block), -1) INTO small FROM lab.reading_block
   WHERE station = p_station AND run_id = p_run AND size = 32;
  IF p_from IS NOT NULL AND p_from / 32 > small + 1 THEN
    RETURN 0;
  END IF;
  WITH g AS (
    SELECT seq / 32 AS block, min(at) AS t0, max(at) AS t1, min(voltage_v) AS vmin,
           max(voltage_v) AS vmax, min(current_a) AS amin, max(current_a) AS amax,
           min(power_w) AS wmin, max(power_w) AS wmax, count(*) AS n
      FROM lab.reading
     WHERE station = p_station AND run_id = p_run AND seq >= (small + 1) * 32
     GROUP BY 1),
  -- Full blocks numbered in order: those up to the first missing or partial one are unbroken.
  unbroken AS (
    SELECT * FROM (SELECT g.*, row_number() OVER (ORDER BY block) AS k FROM g WHERE n = 32) x
     WHERE block - small = k),
  -- In order of block, as every filler inserts them: two at once wait on each other in turn,
  -- never in a circle.
  ins AS (
    INSERT INTO lab.reading_block
    SELECT p_station, p_run, 32, block, t0, t1, vmin, vmax, amin, amax, wmin, wmax, n
      FROM unbroken ORDER BY block
    ON CONFLICT DO NOTHING RETURNING 1)
  SELECT count(*) INTO got FROM ins;
  added := added + got;
  -- An upload's few readings seldom finish a block of 1024: only then is it looked for.
  IF p_from IS NOT NULL AND (small + 1 + got) / 32 = (small + 1) / 32 THEN
    RETURN added;
  END IF;
  SELECT coalesce(max(block), -1) INTO large FROM lab.reading_block
   WHERE station = p_station AND run_id = p_run AND size = 1024;
  WITH g AS (
    SELECT block / 32 AS big, min(t0) AS t0, max(t1) AS t1, min(vmin) AS vmin, max(vmax) AS vmax,
           min(amin) AS amin, max(amax) AS amax, min(wmin) AS wmin, max(wmax) AS wmax,
           sum(n) AS n, count(*) AS parts
      FROM lab.reading_block
     WHERE station = p_station AND run_id = p_run AND size = 32 AND block >= (large + 1) * 32
     GROUP BY 1),
  ins AS (
    INSERT INTO lab.reading_block
    SELECT p_station, p_run, 1024, big, t0, t1, vmin, vmax, amin, amax, wmin, wmax, n FROM g
     WHERE parts = 32 ORDER BY big
    ON CONFLICT DO NOTHING RETURNING 1)
  SELECT count(*) INTO got FROM ins;
  RETURN added + got;
END $f$;
REVOKE ALL ON FUNCTION lab.extend_reading_blocks(text, uuid, bigint) FROM PUBLIC;

-- The whole run's blocks, for runs whose readings came otherwise than through lab.upload (a
-- station of an earlier program, a store from before the blocks). Cheap when nothing new came:
-- one step down an index.
CREATE FUNCTION lab.fill_reading_blocks(p_station text, p_run uuid) RETURNS bigint
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$ SELECT lab.extend_reading_blocks(p_station, p_run, NULL) $f$;
REVOKE ALL ON FUNCTION lab.fill_reading_blocks(text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION lab.fill_reading_blocks(text, uuid) TO drenavo_reader;

-- Uploads as before, and they keep the blocks of the runs they bring readings of.
CREATE OR REPLACE FUNCTION lab.upload(p_station text, p_key text, p_runs jsonb,
    p_reading_run uuid[], p_reading_seq bigint[], p_reading_at timestamptz[],
    p_current_a double precision[], p_voltage_v double precision[], p_power_w double precision[],
    p_event_run uuid[], p_event_seq bigint[], p_event_at timestamptz[], p_event_kind text[],
    p_event_detail text[], p_pending bigint)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  AS $f$
DECLARE
  month timestamptz;
BEGIN
  IF p_key IS NULL THEN
    IF p_station IS DISTINCT FROM lab.my_station() THEN
      RAISE EXCEPTION 'role % is not bound to station %', session_user, p_station
        USING ERRCODE = 'insufficient_privilege';
    END IF;
  ELSIF NOT EXISTS (SELECT 1 FROM lab.station WHERE name = p_station
                      AND key_sha256 = sha256(convert_to(p_key, 'UTF8'))) THEN
    RAISE EXCEPTION 'station % is not registered with this key', p_station
      USING ERRCODE = 'invalid_authorization_specification';
  END IF;
  -- The months of these readings get their partitions before any row is written: making one
  -- locks the whole table, which must never wait on rows this transaction holds.
  FOR month IN SELECT DISTINCT date_trunc('month', a, 'UTC') FROM unnest(p_reading_at) AS a
                WHERE isfinite(a) LOOP
    PERFORM lab.month_ready(month);
  END LOOP;
  INSERT INTO lab.run (station, id, started_at, min_voltage_v, interval_ms, labels)
  SELECT p_station, (r->>'id')::uuid, (r->>'started_at')::timestamptz,
         (r->>'min_voltage_v')::double precision, (r->>'interval_ms')::integer,
         CASE WHEN jsonb_typeof(r->'labels') = 'object' THEN
           coalesce((SELECT jsonb_object_agg(k, v) FROM jsonb_each(r->'labels') AS l(k, v)
                      WHERE k = ANY (ARRAY['device', 'cell', 'batch', 'operator', 'profile',
                                           'cycle', 'note'])
                        AND jsonb_typeof(v) = 'string'), '{}')
         ELSE '{}' END
    FROM jsonb_array_elements(p_runs) AS r
  ON CONFLICT DO NOTHING;
  INSERT INTO lab.reading (station, run_id, seq, at, current_a, voltage_v, power_w)
  SELECT p_station, u.* FROM unnest(p_reading_run, p_reading_seq, p_reading_at, p_current_a,
                                    p_voltage_v, p_power_w) AS u
  ON CONFLICT DO NOTHING;
  -- The blocks of 32 and 1024 readings these readings complete, so a run's curve is drawn from
  -- blocks at its very first look.
  PERFORM lab.extend_reading_blocks(p_station, b.run_id, b.lo)
     FROM (SELECT u.run_id, min(u.seq) AS lo
             FROM unnest(p_reading_run, p_reading_seq) AS u(run_id, seq)
            GROUP BY 1 ORDER BY 1) AS b;
  INSERT INTO lab.event (station, run_id, seq, at, kind, detail)
  SELECT p_station, u.* FROM unnest(p_event_run, p_event_seq, p_event_at, p_event_kind,
                                    p_event_detail) AS u
  ON CONFLICT DO NOTHING;
  UPDATE lab.run AS x
     SET ended_at = (r->>'ended_at')::timestamptz, end_reason = r->>'end_reason',
         end_detail = r->>'end_detail', ah = (r->>'ah')::double precision,
         wh = (r->>'wh')::double precision, readings = (r->>'readings')::bigint
    FROM jsonb_array_elements(p_runs) AS r
   WHERE r ? 'ended_at' AND x.station = p_station AND x.id = (r->>'id')::uuid
     AND x.ended_at IS NULL;
  UPDATE lab.station SET last_upload_at = now(), backlog = p_pending WHERE name = p_station;
END $f$;
)SQL"},
};

// Any fixed number: administrators running the migration at once take turns on it.
constexpr const char* kLock = "SELECT pg_advisory_xact_lock(7413020519)";

// Runs one statement of the migration or a registration; its problem told as `what`.
platform::Status Run(Connection& c, const QString& what, const QByteArray& sql,
                     const QList<QByteArray>& params = {}) {
    // The wait is longer than Exec's 30 s default because a step may rewrite every stored reading
    // (step 2 fills in station). A statement that times out closes the connection.
    const auto r = c.Exec(sql, params, 120000);
    if (!r) return While(what, r.problem());
    return platform::Done();
}

} // namespace

// upTo lets a store stop below SchemaVersion; steps above it are skipped. report.from is the
// version found and report.to the last one applied, which equals from when nothing ran.
platform::Result<MigrationReport> Migrate(Connection& c, int upTo) {
    const QString what = QStringLiteral("migrate the lab store at %1").arg(c.Server());
    MigrationReport report;
    // Everything from the lock to the last partition commits or rolls back together. A failed
    // BEGIN leaves nothing open, so it returns without a ROLLBACK.
    if (platform::Status s = Run(c, what, "BEGIN"); !s) return s.problem();
    // The ROLLBACK's own outcome is ignored, because the problem that led here is the one worth
    // reporting.
    auto fail = [&](platform::Problem problem) {
        (void)c.Exec("ROLLBACK");
        return problem;
    };
    // The lock is taken first. A second administrator waits here until the first commits, then
    // reads the version the first left and skips the steps already applied. pg_advisory_xact_lock
    // is released at the end of the transaction.
    for (const char* sql :
         {kLock, "CREATE SCHEMA IF NOT EXISTS lab",
          "CREATE TABLE IF NOT EXISTS lab.schema_version (version integer PRIMARY KEY, "
          "applied_at timestamptz NOT NULL DEFAULT now(), summary text NOT NULL)"})
        if (platform::Status s = Run(c, what, sql); !s) return fail(s.problem());
    // coalesce turns the empty table of a new store into version 0, so every step up to upTo runs.
    const auto found = c.Exec("SELECT coalesce(max(version), 0) FROM lab.schema_version");
    if (!found) return fail(While(what, found.problem()));
    report.from = found->Text(0, 0).toInt();
    report.to = report.from;
    // A store newer than this program is left untouched: the rollback undoes even the schema and
    // table created above. A store at exactly this program's version applies no step but still
    // makes the month partitions below.
    if (report.from > SchemaVersion)
        return fail(platform::Problem::Fault(
            what, QStringLiteral("the central store is at schema version %1, newer than this "
                                 "program's %2: use a newer program")
                      .arg(report.from)
                      .arg(SchemaVersion)));
    for (const Step& step : kSteps) {
        // For example, from = 1 with upTo = 3 runs steps 2 and 3; with upTo = 2 it runs only step
        // 2 and report.to ends at 2.
        if (step.version <= report.from || step.version > upTo) continue;
        platform::Status s = Run(c, what, step.sql);
        if (s)
            s = Run(c, what, "INSERT INTO lab.schema_version (version, summary) VALUES ($1, $2)",
                    {QByteArray::number(step.version), step.summary});
        if (!s) {
            platform::Problem p = s.problem();
            // The step's number goes in front of the reason, for example "step 2: ...". Since the
            // whole transaction is rolled back, the store stays at report.from.
            p.why = QStringLiteral("step %1: %2").arg(step.version).arg(p.why);
            return fail(p);
        }
        // A step is listed only after both its SQL and its record in lab.schema_version have
        // succeeded.
        report.applied
            << QStringLiteral("%1: %2").arg(step.version).arg(QString::fromUtf8(step.summary));
        report.to = step.version;
    }
    // The first call covers the month holding now(). The second turns the UTC start of this month
    // back into a timestamptz and adds a month, giving the first instant of next month in UTC.
    // month_ready's boolean results are not checked: only a failure of the statement stops the
    // migration.
    if (platform::Status s =
            Run(c, what,
                "SELECT lab.month_ready(now()), lab.month_ready(date_trunc('month', now() AT TIME "
                "ZONE 'UTC') AT TIME ZONE 'UTC' + interval '1 month')");
        !s)
        return fail(s.problem());
    // The report is returned only after COMMIT succeeds. A failed COMMIT returns its problem
    // without a separate ROLLBACK.
    if (platform::Status s = Run(c, what, "COMMIT"); !s) return s.problem();
    return report;
}

namespace {

// Uses the same pattern as lab.station's CHECK, so a bad name is refused before any statement
// runs, with a readable message. "bench-1.a" passes; "bench 1" (a space) or a name of 65
// characters fails.
platform::Status CheckStationName(const QString& what, const QString& name) {
    static const QRegularExpression stationName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (stationName.match(name).hasMatch()) return platform::Done();
    return platform::Problem::Fault(
        what, QStringLiteral("station '%1': expected 1 to 64 letters, digits, '.', '_' or '-'")
                  .arg(name));
}

// The role quoted for SQL text, made as a login role when missing and made a member of `group`.
platform::Status LoginInGroup(Connection& c, const QString& what, const QString& role,
                              const char* group) {
    // 63 bytes is PostgreSQL's limit for an identifier. It is counted in UTF-8, so a name with
    // multi-byte letters may be refused at fewer than 63 characters.
    if (role.isEmpty() || role.toUtf8().size() > 63)
        return platform::Problem::Fault(
            what, QStringLiteral("role '%1': expected 1 to 63 bytes").arg(role));
    // CREATE ROLE and GRANT take no parameters for role names, so the name is quoted by libpq into
    // the SQL text. An empty result means there is no connection.
    const QByteArray quoted = c.QuoteIdentifier(role);
    if (quoted.isEmpty())
        return platform::Problem::Transient(what, QStringLiteral("not connected"));
    // The lookup passes the name as a parameter. A role that already exists is neither created nor
    // changed here; it is only granted the group below.
    const auto exists = c.Exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {role.toUtf8()});
    if (!exists) return While(what, exists.problem());
    if (exists->Count() == 0)
        if (platform::Status s = Run(c, what, "CREATE ROLE " + quoted + " LOGIN"); !s) return s;
    // group is spliced in unquoted. The callers in this file pass only the fixed names
    // drenavo_station and drenavo_ingest.
    return Run(c, what, QByteArray("GRANT ") + group + " TO " + quoted);
}

// Runs `work` in a transaction of its own; rolled back when it fails.
template <typename Work>
platform::Status InTransaction(Connection& c, const QString& what, Work work) {
    // A failure inside work rolls back everything it did, so a login role made before a failing
    // insert is not left behind. Otherwise the COMMIT's outcome is returned.
    if (platform::Status s = Run(c, what, "BEGIN"); !s) return s;
    if (platform::Status s = work(); !s) {
        (void)c.Exec("ROLLBACK");
        return s;
    }
    return Run(c, what, "COMMIT");
}

} // namespace

// The role and the station row are written in one transaction. Registering a known name again
// points it at the new role, so lab.my_station no longer finds the station for its old role.
platform::Status AddStation(Connection& c, const QString& name, const QString& role) {
    const QString what = QStringLiteral("register station %1 in the lab store").arg(name);
    if (platform::Status s = CheckStationName(what, name); !s) return s;
    return InTransaction(c, what, [&]() -> platform::Status {
        if (platform::Status s = LoginInGroup(c, what, role, "drenavo_station"); !s) return s;
        return Run(c, what,
                   "INSERT INTO lab.station (name, role) VALUES ($1, $2) ON CONFLICT (name) DO "
                   "UPDATE SET role = EXCLUDED.role",
                   {name.toUtf8(), role.toUtf8()});
    });
}

// A single statement, so no explicit transaction is used. A new name gets a station row with no
// role; for a known name the stored hash is replaced, so the previous key stops matching in
// lab.upload once this commits. The key's form is checked before anything is sent.
platform::Status SetStationKey(Connection& c, const QString& name, const QString& key) {
    const QString what = QStringLiteral("register station %1 in the lab store").arg(name);
    if (platform::Status s = CheckStationName(what, name); !s) return s;
    if (!IsStationKey(key))
        return platform::Problem::Fault(what,
                                        QStringLiteral("station %1: not a station key").arg(name));
    // Only the key's SHA-256 is kept: a key is 256 random bits, which no one guesses from it.
    return Run(c, what,
               "INSERT INTO lab.station (name, key_sha256) VALUES ($1, sha256(convert_to($2, "
               "'UTF8'))) ON CONFLICT (name) DO UPDATE SET key_sha256 = EXCLUDED.key_sha256",
               {name.toUtf8(), key.toUtf8()});
}

// Only the role is made or granted; no lab.station row is written here.
platform::Status AddIngestRole(Connection& c, const QString& role) {
    const QString what = QStringLiteral("make %1 the lab store's ingest role").arg(role);
    return InTransaction(c, what, [&] { return LoginInGroup(c, what, role, "drenavo_ingest"); });
}

// 32 bytes, eight quint32 words, filled from the system's random source, giving 256 bits.
// Base64url without padding turns 32 bytes into 43 characters (32 × 4 / 3 rounded up), which is
// the form IsStationKey checks.
QString NewStationKey() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Exactly 43 characters from the base64url alphabet. This checks only the key's form, not whether
// the store knows the key.
bool IsStationKey(const QString& key) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return form.match(key).hasMatch();
}

} // namespace central
