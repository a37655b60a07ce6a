#!/usr/bin/env bash
# The program's windows under a window manager (openbox) on a 1920x1080 display: the main window
# asks for a fixed border and a title bar with the close box alone (no maximise, no resize;
# minimise goes only where the manager lets a window say so), and the settings dialog, the
# records window and the about box open with their frames, not their client areas, in the middle
# of the screen. With DRENAVO_SHOTS naming a folder, a screenshot of each is left there.
set -u
program=$1
loadsim=$2
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program"; cat "$work/app.log"; exit 1; }
. "$(dirname "$0")/../support/xsession.sh"

start_xvfb 1920x1080
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

"$loadsim" --link "$work/com1" >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
export QT_QPA_PLATFORM=xcb DRENAVO_COM1="$work/com1" DRENAVO_SETTINGS="$work/settings.conf"
"$program" >"$work/app.log" 2>&1 &
app=$!
main=$(wait_window DrenavoForm) || fail "no main window"

# The frame of window $1 as "x y width height": its client area and the manager's extents.
frame_of() {
  local x y w h l r t b
  x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$1" | sed -n 's/.*Width: *//p')
  h=$(xwininfo -id "$1" | sed -n 's/.*Height: *//p')
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

shot() {
  [ -n "${DRENAVO_SHOTS:-}" ] && command -v import >/dev/null && import -window root "$DRENAVO_SHOTS/$1.png"
  return 0
}

# Waits until the manager has framed window $1 (its extents are set) and it stands still.
wait_framed() {
  for _ in $(seq 50); do
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
    sleep 0.1
  done
  sleep 0.3
}

# The main window: what the manager allows it.
wait_framed "$main"
actions=$(xprop -id "$main" _NET_WM_ALLOWED_ACTIONS)
echo "main window: $actions"
for refused in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
  echo "$actions" | grep -q "_NET_WM_ACTION_$refused" && fail "the main window allows $refused"
done
echo "$actions" | grep -q _NET_WM_ACTION_CLOSE || fail "the main window cannot be closed"
# What the window asks for, whatever the manager makes of it: functions close and move only
# (a minimise or maximise bit would ask for their boxes).
hints=$(xprop -id "$main" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')
read -r flags functions _ <<<"$hints"
[ $((flags & 1)) -eq 1 ] || fail "the main window sets no functions in its hints ($hints)"
[ $((functions & (8 | 16))) -eq 0 ] || fail "the main window asks for minimise or maximise ($hints)"
shot main

# Each dialog centred by its frame: the frame's middle within two pixels of the screen's (a
# manager that sets a window's extents in two steps can leave it a pixel or two low when the
# move lands between them; the fault this guards against put the frame 18 px off).
check_centred() {
  local name=$1 id
  id=$(wait_window "$name") || fail "no window \"$name\""
  wait_framed "$id"
  # The frame the manager really gives may differ from the one borrowed at the placing (a
  # sizeable window's handle): the window moves once it is known, which on a busy machine can
  # take a moment after the framing.
  local fx fy fw fh dx dy
  for _ in $(seq 30); do
    read -r fx fy fw fh < <(frame_of "$id")
    dx=$((2 * fx + fw - 1920)) dy=$((2 * fy + fh - 1080))
    [ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ] && break
    sleep 0.1
  done
  echo "$name: frame at $fx,$fy size ${fw}x$fh"
  [ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ] ||
    fail "$name is not centred: frame at $fx,$fy size ${fw}x$fh on 1920x1080"
  shot "$(echo "$name" | tr ' ' '-')"
  key_to "$id" "$2"
  wait_gone "$name" || fail "$name did not close"
}

click "$main" $((7 + 43)) 22
check_centred "Com Setting" Escape
click "$main" $((94 + 43)) 22
check_centred Query Escape
click "$main" $((181 + 43)) 22
check_centred About Return

click "$main" $((268 + 43)) 22
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "\"Close\" did not end the program"
app=
echo "window manager: main window's border and boxes as asked, dialogs centred by their frames"
