#!/usr/bin/env bash
# Runs drenavo-cli and the window's forms (window_soak, on a virtual display) against the
# simulated load for MINUTES minutes each, side by side, polling every INTERVAL ms, and prints
# the resident memory (VmRSS) of both every EVERY minutes, then the growth per hour.
#   bash bench/soak/soak.sh [MINUTES=60] [INTERVAL=50] [EVERY=10]
# Needs a build with the benchmarks (build/bin/drenavo-cli, build/bin/drenavo-loadsim,
# build/bin/drenavo-mkdb, build/bench/window_soak) and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."
minutes=${1:-60}
interval=${2:-50}
every=${3:-10}
for f in build/bin/drenavo-cli build/bin/drenavo-loadsim build/bin/drenavo-mkdb build/bench/window_soak; do
  [ -x "$f" ] || { echo "soak: $f is missing; build first (bash scripts/build.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One simulated load for each front end, with a battery that never runs down, on a line fast
# enough for the interval (at 9600 baud the command line polls no faster than every 85 ms).
for name in cli window; do
  build/bin/drenavo-loadsim --link "$work/$name.tty" --capacity-mah 100000000 --baud 115200 >/dev/null 2>&1 &
  pids+=($!)
  DRENAVO_DB_PASSWORD=quilt build/bin/drenavo-mkdb "$work/$name.mdb" >/dev/null
done
for _ in $(seq 100); do
  [ -e "$work/cli.tty" ] && [ -e "$work/window.tty" ] && break
  sleep 0.1
done

display=:$((90 + RANDOM % 500))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1

export DRENAVO_SETTINGS="$work/settings.conf" DRENAVO_LOGIND_BUS="unix:path=$work/no-bus"
build/bin/drenavo-cli run --port "$work/cli.tty" --baud 115200 --interval "$interval" --db "$work/cli.mdb" \
  --duration "${minutes}m" --status-every 1h >"$work/cli.out" 2>"$work/cli.err" &
cli=$!
pids+=($cli)
DISPLAY=$display QT_QPA_PLATFORM=xcb DRENAVO_COM1="$work/window.tty" \
  build/bench/window_soak --db "$work/window.mdb" "$minutes" "$interval" \
  >"$work/window.out" 2>"$work/window.err" &
window=$!
pids+=($window)

rss() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo "-"; }
echo "soak: $minutes min at $interval ms; resident memory in MB"
printf "%8s %10s %10s\n" "minute" "cli" "window"
# Samples at minute 1 (both settled), then every EVERY minutes, and just before the end.
samples=(1)
for ((m = every; m < minutes - 1; m += every)); do [ "$m" -gt 1 ] && samples+=("$m"); done
[ "$minutes" -gt 2 ] && samples+=($((minutes - 1)))
start=$(date +%s)
first_cli="" first_window="" last_cli="" last_window="" first_minute=0 last_minute=0
for minute in "${samples[@]}"; do
  while [ $(( ($(date +%s) - start) / 60 )) -lt "$minute" ]; do sleep 5; done
  c=$(rss "$cli") w=$(rss "$window")
  printf "%8d %10s %10s\n" "$minute" "$c" "$w"
  [ "$c" = "-" ] || [ "$w" = "-" ] && continue
  [ -z "$first_cli" ] && first_cli=$c first_window=$w first_minute=$minute
  last_cli=$c last_window=$w last_minute=$minute
done
wait "$cli" || true
wait "$window" || true
if [ "$last_minute" -gt "$first_minute" ]; then
  awk -v a="$first_cli" -v b="$last_cli" -v c="$first_window" -v d="$last_window" \
    -v f="$first_minute" -v l="$last_minute" 'BEGIN {
      printf "growth per hour: cli %+.2f MB, window %+.2f MB (minute %d to %d)\n",
        (b - a) * 60 / (l - f), (d - c) * 60 / (l - f), f, l }'
fi
echo "cli: $(grep -E '^(end|readings):' "$work/cli.out" | tr -s ' ' | paste -sd ';' -)"
echo "cli log: $(build/bin/drenavo-cli info --db "$work/cli.mdb" 2>&1 | grep -E '^rows' | tr -s ' ')"
echo "$(cat "$work/window.out")"
