#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it from there, as a user would who got it
# from a package: the files are where they belong, the installed program finds its libraries
# by itself and prints its version, and, run by a user who cannot write the prefix, it comes up
# on a virtual display, logs the readings of the simulated load into the per-user log and
# leaves the prefix as it was. The load is driven from the keyboard only.
set -u
build=$1
cmake=$2
version=$3
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../support/xsession.sh"

work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
prefix=$work/prefix

outside_before=$(ls /etc/drenavo/web.conf /lib/systemd/system/drenavo-web.service 2>/dev/null || true)
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

programs="Drenavo drenavo-cli drenavo-mkdb drenavo-loadsim drenavo-web"
for f in share/applications/drenavo.desktop share/icons/hicolor/scalable/apps/drenavo.svg \
  share/icons/hicolor/16x16/apps/drenavo.png share/icons/hicolor/256x256/apps/drenavo.png \
  share/doc/drenavo/README.md share/doc/drenavo/copyright; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Each program under its own name, with its manual page, and no program under a name that
# another package could also have in bin/.
for p in $programs; do
  [ -x "$prefix/bin/$p" ] || fail "not installed: bin/$p"
  [ -e "$prefix/share/man/man1/$p.1.gz" ] || fail "not installed: share/man/man1/$p.1.gz"
done
found=$(LC_ALL=C ls "$prefix/bin" | tr '\n' ' ')
[ "$found" = "Drenavo drenavo-cli drenavo-loadsim drenavo-mkdb drenavo-web " ] || fail "bin/ holds: $found"
# Nothing outside the prefix: the web server's unit and settings go only into a package.
for f in /etc/drenavo/web.conf /lib/systemd/system/drenavo-web.service; do
  [ -e "$f" ] && ! grep -qx "$f" <<<"$outside_before" && fail "cmake --install wrote $f outside the prefix"
done
# The two private libraries, versioned, in a folder of their own, and no link for developers.
for lib in libserlynx libplatform; do
  found=$(find "$prefix/lib" -path '*/drenavo/*' -name "$lib.so*" -printf '%f\n' | sort | tr '\n' ' ')
  [ "$found" = "$lib.so.1 $lib.so.$version " ] || fail "$lib installed as: '$found'"
done
# The guard, which the serial library starts from its installed place, relative to its own.
[ -x "$prefix/libexec/drenavo/drenavo-guard" ] || fail "not installed: libexec/drenavo/drenavo-guard"
found=$(find "$prefix" -name '*.mdb*')
[ -z "$found" ] || fail "a database was installed: $found"
[ "$(file -b "$prefix/share/icons/hicolor/48x48/apps/drenavo.png" | cut -d, -f2 | tr -d ' ')" = "48x48" ] ||
  fail "the 48x48 icon is $(file -b "$prefix/share/icons/hicolor/48x48/apps/drenavo.png")"
zcat "$prefix/share/man/man1/Drenavo.1.gz" | grep -q "Drenavo $version" ||
  fail "the manual page does not carry version $version"
zcat "$prefix/share/man/man1/Drenavo.1.gz" | grep -q "Alt+N" || fail "the manual page lists no keys"

# The prefix alone, no build tree: nothing but the RUNPATH can lead to the libraries.
for p in $programs; do
  out=$(env -i PATH=/usr/bin:/bin "$prefix/bin/$p" --version 2>&1) ||
    fail "installed $p --version: $out"
  [ "$out" = "$p $version" ] || fail "installed $p --version printed '$out'"
done

# Owned by root, read-only to the user who runs it.
chown -R root:root "$prefix"
chmod -R go-w,go+rX "$prefix"
user=nobody
home=$work/home
mkdir -p "$home"
chmod 700 "$home"
chown "$user" "$home"
# Replaces the shell it runs in, so that a program started with it in the background has the
# pid in $! (and the cleanup ends the program, not a shell around it).
exec_as_user() {
  exec setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" "$@"
}
as_user() { (exec_as_user "$@"); }
as_user test -w "$prefix/bin" && fail "$user can write the prefix"

start_xvfb

exec_as_user "$prefix/bin/drenavo-loadsim" --link "$home/com1" >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [ -e "$home/com1" ] && break; sleep 0.1; done
[ -e "$home/com1" ] || fail "drenavo-loadsim did not start"

exec_as_user DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb DRENAVO_COM1="$home/com1" \
  "$prefix/bin/Drenavo" >"$work/app.log" 2>&1 &
app=$!

keys() { xdotool windowfocus --sync "$1" 2>/dev/null; xdotool key --clearmodifiers "${@:2}"; }

main=$(wait_window DrenavoForm) || {
  cat "$work/app.log"
  echo "windows shown: $(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | tr '\n' ',')"
  fail "no main window (a box at start would mean the installed program could not open a log)"
}
keys "$main" alt+s
dialog=$(wait_window "Com Setting") || fail "Alt+S did not open the settings dialog"
keys "$dialog" Return
keys "$main" alt+p alt+n

log=$home/data/Drenavo/Table/Drenavo.mdb
count() {
  as_user sqlcipher "$log" "PRAGMA key='quilt'; select count(*) from Drenavo;" 2>/dev/null | tail -n 1
}
for _ in $(seq 100); do
  n=$(count)
  [ "${n:-0}" -ge 5 ] 2>/dev/null && break
  sleep 0.1
done
# Beside the polling program, its guard, started from the prefix.
guard=$(ps --ppid "$app" -o pid=,comm= | awk '$2 == "drenavo-guard" { print $1 }')
[ -n "$guard" ] || { cat "$work/app.log"; fail "no guard beside the installed program"; }
[ "$(readlink "/proc/$guard/exe")" = "$prefix/libexec/drenavo/drenavo-guard" ] ||
  fail "the guard runs from $(readlink "/proc/$guard/exe")"
keys "$main" alt+f
keys "$main" alt+c
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "Alt+C did not end the program"
wait "$app"
code=$?
app=
[ "$code" -eq 0 ] || { cat "$work/app.log"; fail "exit code $code"; }

[ -f "$log" ] || { cat "$work/app.log"; fail "no per-user log at $log"; }
n=$(count)
[ "${n:-0}" -ge 5 ] 2>/dev/null || fail "the per-user log holds '${n}' readings, expected at least 5"
found=$(find "$prefix" -newer "$work/install.log" ! -type d)
[ -z "$found" ] || fail "the run changed the prefix: $found"
grep -q "drenavo-guard" "$work/app.log" && { cat "$work/app.log"; fail "the guard spoke"; }
echo "installed program: files in place, --version, the guard beside it, and $n readings in the per-user log"
