#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program with the simulated load on Com1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the program, the simulated load and the database beside the program: no tests.
bash scripts/build.sh --target Drenavo --target loadsim --target drenavo_database

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<'MSG'
The program is built (build/bin/Drenavo), but there is no display to show its window on
(neither DISPLAY nor WAYLAND_DISPLAY is set). To see it, run this command again:
  - from a terminal inside a desktop session, or
  - over SSH with X forwarding (ssh -X this-machine, then: bash scripts/run.sh).
To check that it starts without seeing it, run it on a virtual display:
  xvfb-run -a -s '-screen 0 1024x768x24' bash scripts/run.sh
MSG
  exit 1
fi

link="${XDG_RUNTIME_DIR:-/tmp}/drenavo-com1"
build/bin/drenavo-loadsim --link "$link" --time-scale 60 >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
echo "Simulated load on $link, mapped to Com1. In the program: Setting, OK, PC Control, Load ON."
DRENAVO_COM1="$link" build/bin/Drenavo
