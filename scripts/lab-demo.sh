#!/usr/bin/env bash
# A whole lab on this machine, to see before setting one up: a throwaway PostgreSQL and mosquitto
# in a temporary folder, the store made by `drenavo-cli central init`, three stations on
# simulated loads (one discharges to a trip, one is killed and started again a while later, one
# runs on) and drenavo-web. Prints the page's address and a login; Ctrl-C stops everything and
# removes the folder.
#   bash scripts/lab-demo.sh [--port N]        (DRENAVO_BIN: the programs' folder, default build/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${DRENAVO_BIN:-build/bin}")
port=8080
if [ "${1:-}" = "--port" ]; then port=$2; fi
for p in drenavo-web drenavo-cli drenavo-loadsim drenavo-mkdb; do
  [ -x "$bin/$p" ] || { echo "lab-demo: $bin/$p is missing: build first (bash scripts/build.sh)" >&2; exit 1; }
done
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pgbin/initdb" ] || { echo "lab-demo: no PostgreSQL server (bash scripts/install-deps.sh)" >&2; exit 1; }

dir=$(mktemp -d /tmp/drenavo-lab-demo.XXXXXX)
chmod 755 "$dir"
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  as_pg=(runuser -u postgres --)
  chown postgres: "$dir"
fi
pids=()
cleanup() {
  trap - EXIT INT TERM
  echo
  echo "lab-demo: stopping"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  echo "lab-demo: removed $dir"
}
trap cleanup EXIT INT TERM
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The store: the superuser, the stations and the web server's own account on the socket without
# a password; people with one, as a lab's own store would have it.
pgport=$(free_port)
mkdir -p "$dir/sock" && chmod 777 "$dir/sock"
"${as_pg[@]}" "$pgbin/initdb" -D "$dir/pg" -A trust -U postgres -E UTF8 --locale=C --no-sync >/dev/null
cat > "$dir/hba" <<HBA
local all postgres trust
local all +drenavo_station trust
local all drenavo_web trust
local all all scram-sha-256
HBA
"${as_pg[@]}" cp "$dir/hba" "$dir/pg/pg_hba.conf"
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/pg" -w -l "$dir/pg.log" -o "-p $pgport -k $dir/sock -c listen_addresses=''" start >/dev/null
pg() { echo "host=$dir/sock port=$pgport dbname=lab user=$1"; }
psql -X -q "$(pg postgres | sed 's/dbname=lab/dbname=postgres/')" -c "CREATE DATABASE lab"
export DRENAVO_SETTINGS="$dir/demo.conf" DRENAVO_DB_PASSWORD=lab-demo
"$bin/drenavo-cli" central init --central "$(pg postgres)" --station bench-trip --station bench-restart \
  --station bench-long >/dev/null
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
psql -X -q "$(pg postgres)" -c "CREATE ROLE drenavo_web LOGIN IN ROLE drenavo_supervisor" \
  -c "CREATE ROLE demo LOGIN PASSWORD '$password' IN ROLE drenavo_supervisor"

# The broker.
mqport=$(free_port)
mkdir -p "$dir/mqtt"
[ "$(id -u)" -eq 0 ] && chown mosquitto: "$dir/mqtt" 2>/dev/null || true
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence true\npersistence_location %s/\nautosave_interval 1\nmax_queued_messages 1000000\n' \
  "$mqport" "$dir/mqtt" > "$dir/mosquitto.conf"
mosquitto -c "$dir/mosquitto.conf" 2>"$dir/mosquitto.log" &
pids+=($!)

# The stations: a simulated load each, and drenavo-cli running it as a lab station would.
station() { # NAME SIM-ARGS... -- RUN-ARGS...
  local name=$1; shift
  local sim=() run=()
  while [ "$1" != "--" ]; do sim+=("$1"); shift; done; shift
  run=("$@")
  "$bin/drenavo-loadsim" --link "$dir/$name.com" "${sim[@]}" >/dev/null 2>"$dir/$name.sim.log" &
  pids+=($!)
  while [ ! -e "$dir/$name.com" ]; do sleep 0.1; done
  "$bin/drenavo-mkdb" --if-missing "$dir/$name.mdb"
  echo "$name ${run[*]}" > "$dir/$name.args"
}
start_run() { # NAME RUN-ARGS...
  local name=$1; shift
  "$bin/drenavo-cli" run --port "$dir/$name.com" --db "$dir/$name.mdb" --central "$(pg "$name")" \
    --station "$name" --broker "mqtt://127.0.0.1:$mqport" --remote-stop --interval 200 "$@" \
    >>"$dir/$name.log" 2>&1 &
  echo $!
}
station bench-trip --current-ma 3000 --capacity-mah 1500 --time-scale 30 --
station bench-restart --current-ma 1200 --capacity-mah 50000 --time-scale 10 --
station bench-long --current-ma 2000 --capacity-mah 80000 --time-scale 10 --
pids+=("$(start_run bench-trip --min-voltage 11.5 --protect-ms 2000 --label cell=A-1 --label cycle=3)")
restart_pid=$(start_run bench-restart --label cell=B-7 --label cycle=12)
pids+=("$restart_pid")
pids+=("$(start_run bench-long --label cell=C-2 --label device=18650-pack)")

webport=$port
if ! python3 -c "import socket,sys; s=socket.socket(); s.bind(('127.0.0.1', $port))" 2>/dev/null; then webport=$(free_port); fi
"$bin/drenavo-web" --port "$webport" --central "$(pg drenavo_web)" --broker "mqtt://127.0.0.1:$mqport" \
  2>"$dir/web.log" &
pids+=($!)
until grep -q serving "$dir/web.log" 2>/dev/null; do sleep 0.2; done

cat <<TXT

  The lab's page:  http://127.0.0.1:$webport/
  Log in as:       demo  (password: $password), a supervisor: it may press "Load OFF"

  bench-trip discharges until it trips at its minimum voltage; bench-restart is killed in 60 s
  and started again 20 s later; bench-long runs on. Everything lives in $dir.
  Ctrl-C stops it all and removes that folder.

TXT
sleep 60
kill -9 "$restart_pid" 2>/dev/null || true
echo "lab-demo: bench-restart killed (its tile goes offline)"
sleep 20
pids+=("$(start_run bench-restart --label cell=B-7 --label cycle=13)")
echo "lab-demo: bench-restart started again (a new run)"
while true; do sleep 3600; done
