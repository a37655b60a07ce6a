#!/usr/bin/env bash
# The records window driven as a user does, on a display of its own under a window manager:
#   bash bench/window/window_bench.sh [--logs DIR] [ROWS...]   (default 1000000 10000000)
# Needs a build with the benchmarks (build/bench/window_bench, build/bin/drenavo-loadsim), Xvfb,
# openbox and xdotool (scripts/install-deps.sh). --logs keeps the filled logs for the next run
# (ten million rows take minutes to make).
set -euo pipefail
cd "$(dirname "$0")/../.."
for f in build/bench/window_bench build/bin/drenavo-loadsim; do
  [ -x "$f" ] || { echo "window_bench: $f is missing; build first" >&2; exit 2; }
done
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "window_bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
export QT_QPA_PLATFORM=xcb DRENAVO_SETTINGS="$work/settings.conf"
${WINDOW_BENCH_WRAP:-} build/bench/window_bench --loadsim build/bin/drenavo-loadsim --work "$work" "$@"
