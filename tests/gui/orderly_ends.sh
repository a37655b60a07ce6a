#!/usr/bin/env bash
# Every orderly end of the program leaves the load off and under its panel's control. For each
# of SIGTERM, SIGINT, SIGHUP and a killed X server: the program runs on a virtual display
# against the simulated load, the port is opened with "Setting", the load is taken under PC
# control and turned on, and polling runs; then the end comes from outside. The simulated load
# must receive "Load OFF" (mode 2) and then "Self Control" (mode 0) after the last "Load ON",
# and the program must end with the status that tells which end it was. A signal also ends the
# program while a modal box is open.
set -u
program=$1
loadsim=$2
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null
  [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  [ -n "${bus:-}" ] && kill "$bus" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($case): $*"; echo "--- program"; cat "$work/app.log"; echo "--- load";
         cat "$work/sim.log"; exit 1; }
. "$(dirname "$0")/../support/xsession.sh"

M2='drenavo-loadsim: rx: AA 00 92 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3E'
M0='drenavo-loadsim: rx: AA 00 92 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3C'
M3='drenavo-loadsim: rx: AA 00 92 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F'

# Waits up to 10 s for the load's log to hold a line matching $1.
wait_log() {
  for _ in $(seq 100); do grep -q "$1" "$work/sim.log" && return 0; sleep 0.1; done
  return 1
}

start_all() {
  rm -f "$work/display" "$work/com1"
  start_xvfb

  "$loadsim" --verbose --link "$work/com1" >/dev/null 2>"$work/sim.log" &
  sim=$!
  for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done

  export QT_QPA_PLATFORM=xcb DRENAVO_COM1="$work/com1" DRENAVO_SETTINGS="$work/settings.conf"
  "$program" >"$work/app.log" 2>&1 &
  app=$!
  main=$(wait_window DrenavoForm) || fail "no main window"
  # "Setting" with the designed values, then "PC Control" and "Load ON" (buttons 100 x 31 at
  # left 549 in the central panel, which starts below the 44 high toolbar).
  click "$main" $((7 + 43)) 22
  dialog=$(wait_window "Com Setting") || fail "no settings dialog"
  key_to "$dialog" Return
  wait_gone "Com Setting"
  click "$main" 599 $((44 + 232 + 15))
  wait_log "$M2" || fail "\"PC Control\" did not reach the load"
  click "$main" 599 $((44 + 361 + 15))
  wait_log "$M3" || fail "\"Load ON\" did not reach the load"
  wait_log 'rx: AA 00 91' || fail "no polling"
}

# Waits up to 15 s for the program to end; sets $code.
wait_end() {
  for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "the program did not end"
  wait "$app"
  code=$?
  app=
}

check_close_frames() {
  # After the last "Load ON": mode 2 and then mode 0, with only status requests before them.
  tail=$(grep '^drenavo-loadsim: rx:' "$work/sim.log" |
         awk -v on="$M3" '{ line[NR] = $0 } $0 == on { n = NR }
                          END { for (i = n + 1; i <= NR; i++) print line[i] }' |
         grep -v 'rx: AA 00 91')
  expected=$(printf '%s\n%s' "$M2" "$M0")
  [ "$tail" = "$expected" ] || fail "frames after \"Load ON\" were:
$tail"
}

stop_all() {
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; sim=
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; xvfb=
}

for case in TERM INT HUP; do
  start_all
  kill -s "$case" "$app"
  wait_end
  want=$((128 + $(kill -l "$case")))
  [ "$code" -eq "$want" ] || fail "exit status $code, expected $want"
  check_close_frames
  echo "SIG$case: M2 and M0 reached the load, exit status $code"
  stop_all
done

# A signal while a modal box is open over the window: the box goes too, the end is the same.
case="TERM over the about box"
start_all
click "$main" $((181 + 43)) 22
wait_window About >/dev/null || fail "\"About\" did not open the about box"
kill -s TERM "$app"
wait_end
[ "$code" -eq 143 ] || fail "exit status $code, expected 143"
check_close_frames
echo "SIGTERM over the about box: M2 and M0 reached the load, exit status $code"
stop_all

# A system bus that takes every connection and never says a word: the poll goes on after
# "Load ON" and SIGTERM still ends the run with mode 2 and mode 0.
case="TERM with a wedged system bus"
python3 - "$work/bus" <<'EOF' &
import socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(16)
held = []
while True:
    held.append(server.accept()[0])
EOF
bus=$!
for _ in $(seq 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
start_all
unset DBUS_SYSTEM_BUS_ADDRESS
# Ten status requests after "Load ON": about two seconds of polling at 200 ms.
polled=0
for _ in $(seq 100); do
  polled=$(awk -v on="$M3" '$0 == on { n = 0; seen = 1; next } seen && /rx: AA 00 91/ { n++ }
                            END { print n + 0 }' "$work/sim.log")
  [ "$polled" -ge 10 ] && break
  sleep 0.1
done
[ "$polled" -ge 10 ] || fail "only $polled status requests after \"Load ON\" in 10 s"
kill -s TERM "$app"
wait_end
[ "$code" -eq 143 ] || fail "exit status $code, expected 143"
check_close_frames
echo "SIGTERM with a wedged system bus: polled on ($polled requests), M2 and M0 reached the load"
stop_all
kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null; bus=

# The display goes away, with the main window alone and with a modal box open over it.
for case in "display lost" "display lost over the about box"; do
  start_all
  if [ "$case" != "display lost" ]; then
    click "$main" $((181 + 43)) 22
    wait_window About >/dev/null || fail "\"About\" did not open the about box"
  fi
  kill -KILL "$xvfb"
  wait "$xvfb" 2>/dev/null
  xvfb=
  wait_end
  [ "$code" -eq 1 ] || fail "exit status $code, expected 1"
  grep -q "X11 connection broke" "$work/app.log" || fail "the display loss was not noticed"
  check_close_frames
  echo "$case: M2 and M0 reached the load, exit status $code"
  stop_all
done
