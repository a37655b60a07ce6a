#!/usr/bin/env bash
# The window while its log cannot take readings: another program holds the log's write lock, or
# (as root) the small filesystem under the log is full. For each, the run is ended by "Load
# OFF" and "Close", by SIGTERM and by SIGKILL. Every reading the load sent must end either in
# the log or in the count the end tells (a box and a line on stderr), and what the end counted
# must go into the log at the next start (from the side file beside it).
set -u
program=$1
loadsim=$2
cli=$3
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null
  [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  [ -n "${holder:-}" ] && kill "$holder" 2>/dev/null
  mountpoint -q "$work/small" 2>/dev/null && umount -l "$work/small"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($case): $*"; echo "--- program"; cat "$work/app.log"; exit 1; }
. "$(dirname "$0")/../support/xsession.sh"

M3='drenavo-loadsim: rx: AA 00 92 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F'

wait_log() {
  for _ in $(seq 100); do grep -q "$1" "$work/sim.log" && return 0; sleep 0.1; done
  return 1
}

# Rows in the log as it stands, read by the SQLCipher shell (never the program's own store, which
# would first write in what a side file kept).
rows() {
  printf "PRAGMA key='quilt';\nselect count(*) from Drenavo;\n" | sqlcipher "$1" 2>/dev/null |
    tail -n 1
}

# Replies the load sent (status replies only).
replies() { grep -c '^drenavo-loadsim: tx: AA 00 91' "$work/sim.log"; }

start_all() {
  start_xvfb
  "$loadsim" --verbose --link "$work/com1" >/dev/null 2>"$work/sim.log" &
  sim=$!
  for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
  export QT_QPA_PLATFORM=xcb DRENAVO_COM1="$work/com1" DRENAVO_SETTINGS="$work/settings.conf"
  DRENAVO_DB="$log" DRENAVO_END_WAIT_S=1 "$program" >"$work/app.log" 2>&1 &
  app=$!
  main=$(wait_window DrenavoForm) || fail "no main window"
  click "$main" $((7 + 43)) 22
  dialog=$(wait_window "Com Setting") || fail "no settings dialog"
  key_to "$dialog" Return
  wait_gone "Com Setting"
  click "$main" 599 $((44 + 232 + 15))
  click "$main" 599 $((44 + 361 + 15))
  wait_log "$M3" || fail "\"Load ON\" did not reach the load"
  for _ in $(seq 100); do [ "$(rows "$log")" -ge 5 ] && break; sleep 0.1; done
}

fault_on() {
  case "$fault" in
  lock)
    # Another program's write transaction, held open until its input closes.
    rm -f "$work/hold"
    mkfifo "$work/hold"
    sqlcipher "$log" <"$work/hold" >/dev/null 2>&1 &
    holder=$!
    exec 7>"$work/hold"
    printf "PRAGMA key='quilt';\n.timeout 5000\nBEGIN IMMEDIATE;\n" >&7
    # Held: another writer finds the log locked.
    for _ in $(seq 50); do
      printf "PRAGMA key='quilt';\ninsert into PowerCfg (Name) values ('probe');\n" |
        sqlcipher "$log" 2>&1 | grep -q locked && break
      sleep 0.1
    done
    ;;
  full)
    dd if=/dev/zero of="$work/small/filler" bs=4k >/dev/null 2>&1
    ;;
  esac
}

fault_off() {
  if [ -n "${holder:-}" ]; then exec 7>&-; wait "$holder" 2>/dev/null; holder=; fi
  rm -f "$work/small/filler"
}

wait_end() {
  for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "the program did not end"
  wait "$app"
  code=$?
  app=
}

faults=lock
mkdir -p "$work/small"
if mount -t tmpfs -o size=2m tmpfs "$work/small" 2>/dev/null; then
  faults="lock full"
else
  echo "(no small tmpfs to fill: not root; the full disk is left out)"
fi

for fault in $faults; do
  for end in close TERM KILL; do
    case="$fault, $end"
    if [ "$fault" = full ]; then log="$work/small/x-$end.mdb"; else log="$work/x-$fault-$end.mdb"; fi
    DRENAVO_DB_PASSWORD=quilt "$(dirname "$program")/drenavo-mkdb" "$log" || fail "no log made"
    start_all
    fault_on
    # Readings wait once the log takes no more rows (a full disk first fills what the log's
    # files had room for) while the poll goes on.
    same=0 last=-1
    for _ in $(seq 60); do
      now=$(rows "$log")
      if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
      [ "$same" -ge 6 ] && break
      sleep 0.5
    done
    [ "$same" -ge 6 ] || fail "the log still takes rows"
    case "$end" in
    close)
      click "$main" 599 $((44 + 426 + 15)) # "Load OFF"
      key_to "$main" alt+c
      box=$(wait_window Warning) || fail "no box told of the readings not written"
      key_to "$box" Return
      wait_end
      want=0
      ;;
    TERM)
      kill -TERM "$app"
      wait_end
      want=143
      ;;
    KILL)
      kill -KILL "$app"
      wait_end
      want=137
      ;;
    esac
    [ "$code" -eq "$want" ] || fail "exit status $code, expected $want"
    sent=$(replies)
    kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; sim=
    fault_off
    at_end=$(rows "$log")
    told=0
    if [ "$end" != KILL ]; then
      told=$(sed -n 's/^drenavo: \([0-9]*\) readings\? not written.*/\1/p' "$work/app.log" | tail -n 1)
      [ -n "$told" ] && [ "$told" -gt 0 ] || fail "no count of the readings not written on stderr"
      # Each reading the load sent is in the log or in the count (the last reply may still have
      # been on its way at the end).
      [ $((at_end + told)) -le "$sent" ] && [ $((at_end + told)) -ge $((sent - 1)) ] ||
        fail "$at_end in the log and $told told, of $sent sent"
    fi
    ls "$log"-waiting-* >/dev/null 2>&1 || fail "no side file left for the next start"
    # The next start writes in what the side file kept.
    "$cli" info --db "$log" >/dev/null 2>&1 || fail "drenavo-cli info failed"
    after=$(rows "$log")
    ls "$log"-waiting-* >/dev/null 2>&1 && fail "the side file is still there"
    [ "$after" -le "$sent" ] && [ "$after" -ge $((sent - 1)) ] ||
      fail "$after in the log after the next start, of $sent sent"
    [ "$end" != KILL ] && [ "$after" -ne $((at_end + told)) ] &&
      fail "$after after the next start, $at_end at the end and $told told"
    echo "$case: $sent sent, $at_end in the log at the end, $told told, $after after the next start, exit $code"
    kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; xvfb=
  done
done
