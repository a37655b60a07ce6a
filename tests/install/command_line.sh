#!/usr/bin/env bash
# The command line of every program of the package, without a display: --help and --version
# print on standard output and exit 0; a command line that cannot be followed says what is wrong
# in one line on standard error, prints nothing on standard output and exits 2. Drenavo started
# with no display at all says so in one line and exits 1 instead of aborting, as does a start on
# a display that is not there.
#   command_line.sh VERSION DRENAVO DRENAVO_CLI DRENAVO_MKDB DRENAVO_LOADSIM
set -u
version=$1
program=$2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No display of any kind and no settings of the user: what a cron job or a bare SSH session has.
bare() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DRENAVO_SETTINGS \
    XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" "$@"
}

# Runs a command line that cannot be followed and checks its one line: "NAME: ...WANTED...".
refused() {
  local name=$1 wanted=$2
  shift 2
  bare "$@" >"$work/out" 2>"$work/err"
  local code=$?
  [ "$code" -eq 2 ] || fail "'$*' exited $code: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "'$*' printed on stdout: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$*' said more than one line: $(cat "$work/err")"
  grep -q "^$name: .*$wanted" "$work/err" || fail "'$*' said: $(cat "$work/err")"
}

for path in "${@:2}"; do
  name=$(basename "$path")
  out=$(bare "$path" --version 2>"$work/err"); code=$?
  [ "$code" -eq 0 ] || fail "$name --version exited $code: $(cat "$work/err")"
  [ "$out" = "$name $version" ] || fail "$name --version printed '$out'"
  [ -s "$work/err" ] && fail "$name --version said on stderr: $(cat "$work/err")"

  out=$(bare "$path" --help 2>"$work/err"); code=$?
  [ "$code" -eq 0 ] || fail "$name --help exited $code: $(cat "$work/err")"
  [[ "$out" == "Usage: $name"* ]] || fail "$name --help printed: $out"
  [ -s "$work/err" ] && fail "$name --help said on stderr: $(cat "$work/err")"

  refused "$name" "--bogus" "$path" --bogus
done

cli=$3
mkdb=$4
loadsim=$5
bare "$program" --help | grep -q -- '--db PATH' || fail "Drenavo --help does not name --db"
refused Drenavo "--db" "$program" --db
refused Drenavo "extra" "$program" extra
refused drenavo-cli "name a command" "$cli"
refused "drenavo-cli central" "name a command" "$cli" central
refused "drenavo-cli lab" "unknown option --bogus" "$cli" lab --bogus
refused "drenavo-cli export" "unknown option --bogus" "$cli" export --bogus
refused "drenavo-cli off" "unknown option --bogus" "$cli" off --bogus
refused "drenavo-cli off" "name the load's port" "$cli" off
refused "drenavo-cli off" "--baud '0': expected" "$cli" off --port /dev/null --baud 0
out=$(bare "$cli" off --help 2>"$work/err"); code=$?
[ "$code" -eq 0 ] && [[ "$out" == "Usage: drenavo-cli off"* ]] && [ ! -s "$work/err" ] ||
  fail "drenavo-cli off --help exited $code and printed: $out $(cat "$work/err")"
refused drenavo-mkdb "name the file" "$mkdb"
refused drenavo-mkdb "one file" "$mkdb" a.mdb b.mdb
refused drenavo-loadsim "--split" "$loadsim" --split zero

bare "$program" >"$work/out" 2>"$work/err"; code=$?
[ "$code" -eq 1 ] || fail "without a display exited $code: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "without a display said: $(cat "$work/err")"
grep -q "no display" "$work/err" || fail "without a display said: $(cat "$work/err")"

bare env QT_QPA_PLATFORM=xcb "$program" 2>"$work/err"; code=$?
[ "$code" -eq 1 ] || fail "xcb without DISPLAY exited $code: $(cat "$work/err")"
# A display that is named but has no server behind it: one line and status 1, not an abort.
bare env QT_QPA_PLATFORM=xcb DISPLAY=:987 "$program" >/dev/null 2>"$work/err"; code=$?
[ "$code" -eq 1 ] || fail "an unreachable display gave exit $code: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "an unreachable display said: $(cat "$work/err")"
grep -q "^Drenavo: cannot show the window: .*:987" "$work/err" ||
  fail "an unreachable display said: $(cat "$work/err")"
echo "command line: --version, --help and wrong command lines of all four programs, and no display"
