#!/usr/bin/env bash
# The program as a screen reader meets it: on a virtual X display, with the accessibility bus of
# a private D-Bus session (run under dbus-run-session), against the simulated load. The main
# window and the "Com Setting" dialog are read through AT-SPI before and during a run driven as
# an operator drives it ("Setting", OK, "PC Control", "Load ON"), and the readouts must reach the
# load's values through the changes they announce. The settings dialog, the about box and the
# records window must be transient for the main window (what a window manager keeps above it),
# and the settings dialog must open centred on the screen.
#   atspi_run.sh PROGRAM LOADSIM MKDB
set -u
program=$1
loadsim=$2
mkdb=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program"; cat "$work/app.log"; exit 1; }
. "$here/../support/xsession.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run it under dbus-run-session"

start_xvfb

# The voltage first swings between 12.40 and 12.30 for 40 readings (8 s at the 200 ms poll), so
# the readouts have changes to announce while they are read, then stays: 12345 mV shows 12.35,
# 1500 mA 1.50, 185 tenths of a watt 18.50.
values=
for i in $(seq 20); do values="${values}1500,12400,185;1500,12300,185;"; done
"$loadsim" --values "${values}1500,12345,185" --link "$work/com1" >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
"$mkdb" "$work/log.mdb" >/dev/null 2>&1 || fail "mkdb failed"

export QT_QPA_PLATFORM=xcb DRENAVO_COM1="$work/com1" DRENAVO_SETTINGS="$work/settings.conf"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$program" --db "$work/log.mdb" >"$work/app.log" 2>&1 &
app=$!

check() { /usr/bin/python3 "$here/atspi_check.py" "$@" || fail "atspi_check.py $1"; }
# The window WM_TRANSIENT_FOR of window $1 names, in decimal.
transient_for() {
  xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p' |
    { read -r hex && printf '%d\n' "$hex"; }
}
expect_transient() {
  [ "$(transient_for "$1")" = "$main" ] ||
    fail "\"$2\" is transient for '$(xprop -id "$1" WM_TRANSIENT_FOR)', not the main window $main"
}

main=$(wait_window DrenavoForm) || fail "no main window"
check idle

# Toolbar buttons are 87 x 32 at top 6; click their middles.
click "$main" $((7 + 43)) 22
dialog=$(wait_window "Com Setting") || fail "\"Setting\" did not open the settings dialog"
expect_transient "$dialog" "Com Setting"
read -r x y w h < <(xwininfo -id "$dialog" |
  awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
       /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
read -r sw sh < <(xwininfo -root | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h}')
dx=$((2 * x + w - sw)); dy=$((2 * y + h - sh))
[ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
  fail "the settings dialog opened at $x,$y (${w}x$h), not centred on the ${sw}x$sh screen"
check settings
key_to "$dialog" Return
wait_gone "Com Setting" || fail "the settings dialog did not close on Enter"

# "PC Control" and "Load ON": buttons 100 x 31 at left 549 in the panel below the toolbar.
click "$main" 599 $((44 + 232 + 15))
sleep 0.3
click "$main" 599 $((44 + 361 + 15))
check running 12.35 1.50 18.50

click "$main" $((181 + 43)) 22
about=$(wait_window About) || fail "\"About\" did not open the about box"
expect_transient "$about" About
key_to "$about" Return
wait_gone About || fail "the about box did not close on Enter"

click "$main" $((94 + 43)) 22
query=$(wait_window Query) || fail "\"Query\" did not open the records window"
expect_transient "$query" Query
key_to "$query" Escape
wait_gone Query || fail "the records window did not close on Escape"

click "$main" $((268 + 43)) 22
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "\"Close\" did not end the program"
wait "$app"
code=$?
app=
[ "$code" -eq 0 ] || fail "exit code $code"
echo "accessibility: main window and settings dialog read, readouts followed a run, dialogs transient for the main window"
