#!/usr/bin/env bash
# Starts the program on a virtual X display against the simulated load and checks, the way an
# operator would see it: the main window "DrenavoForm" comes up; each of the four toolbar buttons
# does its job ("Setting" opens "Com Setting", "Query" a "Query" window, "About" the about box);
# and "Close" ends the program with exit code 0.
set -u
program=$1
loadsim=$2
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../support/xsession.sh"

start_xvfb

"$loadsim" --link "$work/com1" >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done

export QT_QPA_PLATFORM=xcb DRENAVO_COM1="$work/com1" DRENAVO_SETTINGS="$work/settings.conf"
"$program" >"$work/app.log" 2>&1 &
app=$!

main=$(wait_window DrenavoForm) || { cat "$work/app.log"; fail "no main window"; }
echo "main window $main: $(xdotool getwindowgeometry "$main" | tr '\n' ' ')"

# Toolbar buttons are 87 x 32 at top 6; click their middles.
click "$main" $((7 + 43)) 22
dialog=$(wait_window "Com Setting") || fail "\"Setting\" did not open the settings dialog"
key_to "$dialog" Escape
wait_gone "Com Setting" || fail "the settings dialog did not close on Escape"

click "$main" $((94 + 43)) 22
query=$(wait_window Query) || fail "\"Query\" did not open the records window"
key_to "$query" Escape
wait_gone Query || fail "the records window did not close"

click "$main" $((181 + 43)) 22
about=$(wait_window About) || fail "\"About\" did not open the about box"
key_to "$about" Return
wait_gone About || fail "the about box did not close on Enter"

click "$main" $((268 + 43)) 22
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "\"Close\" did not end the program"
wait "$app"
code=$?
app=
[ "$code" -eq 0 ] || { cat "$work/app.log"; fail "exit code $code"; }
echo "gui smoke: main window, Setting, Query, About and Close all behaved"
