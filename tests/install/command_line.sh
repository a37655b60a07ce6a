#!/usr/bin/env bash
# Drenavo's command line answers without a display: --help and --version print and exit 0, a
# wrong option says what was wrong and exits 2, and a start with no display at all says so in
# one line and exits 1 instead of aborting, as does a start on a display that is not there.
set -u
program=$1
version=$2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No display of any kind: the environment a cron job or an SSH session without X has.
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work" "$@"; }

out=$(bare "$program" --version 2>&1); code=$?
[ "$code" -eq 0 ] || fail "--version exited $code: $out"
[ "$out" = "Drenavo $version" ] || fail "--version printed '$out'"

out=$(bare "$program" --help 2>&1); code=$?
[ "$code" -eq 0 ] || fail "--help exited $code"
grep -q -- '--db PATH' <<<"$out" || fail "--help does not name --db: $out"

bare "$program" --bogus >"$work/out" 2>"$work/err"; code=$?
[ "$code" -eq 2 ] || fail "--bogus exited $code"
[ -s "$work/out" ] && fail "--bogus printed on stdout"
grep -q "unknown option '--bogus'" "$work/err" || fail "--bogus: $(cat "$work/err")"

bare "$program" --db >/dev/null 2>"$work/err"; code=$?
[ "$code" -eq 2 ] || fail "--db without a path exited $code"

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
echo "command line: --version, --help, wrong options and no display all answered"
