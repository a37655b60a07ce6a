# Shared by the shell tests that drive the program on a virtual X display. Source it after
# defining `fail` and `work` (a scratch folder).

# A virtual display of our own: Xvfb picks a free number and writes it once it accepts clients.
# Its size is $1 (1024x768 unless given). Sets xvfb (its pid) and DISPLAY.
start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 5 -screen 0 "${1:-1024x768}x24" -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# Waits up to 10 s for a visible window whose title is exactly $1; prints its id.
wait_window() {
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to 10 s until no visible window is titled exactly $1.
wait_gone() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

# A left click at $2,$3 inside window $1.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Key $2 (an xdotool key name) to window $1, focused first.
key_to() { xdotool windowfocus --sync "$1" 2>/dev/null; xdotool key --clearmodifiers "$2"; }
