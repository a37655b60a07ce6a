#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it: the program, its guard, its
# private libraries and its files are in it, dpkg-shlibdeps gave it its library dependencies, and
# lintian reports no error (warnings are printed, not failed on).
set -u
build=$1
cpack=$2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; fail "no package was made"; }
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libsqlcipher0 libqcustomplot2.1-qt6 \
  qt6-qpa-plugins libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
contents=$(dpkg-deb -c "$deb")
programs="Drenavo drenavo-cli drenavo-web drenavo-loadsim drenavo-mkdb"
for f in "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/drenavo/libserlynx.so.1" \
  ./usr/libexec/drenavo/drenavo-guard \
  "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/drenavo/libplatform.so.1" \
  ./usr/share/applications/drenavo.desktop ./usr/share/doc/drenavo/copyright \
  ./lib/systemd/system/drenavo-web.service ./etc/drenavo/web.conf \
  $(for p in $programs; do echo "./usr/bin/$p ./usr/share/man/man1/$p.1.gz"; done); do
  grep -q " $f\$\| $f -> " <<<"$contents" || fail "the package lacks $f"
done
# Only the package's own names in /usr/bin, where every package's programs meet.
found=$(grep -o ' \./usr/bin/[^ /]\+$' <<<"$contents" | sed 's|.*/||' | sort | tr '\n' ' ')
[ "$found" = "$(tr ' ' '\n' <<<"$programs" | sort | tr '\n' ' ')" ] || fail "/usr/bin holds: $found"
description=$(dpkg-deb -f "$deb" Description)
for p in $programs; do
  grep -qw -- "$p" <<<"$description" || fail "the description does not name $p"
done
grep -q '\.mdb' <<<"$contents" && fail "the package holds a database"

# Each manual page renders without a warning and names the others under SEE ALSO.
dpkg-deb -x "$deb" "$work/root"
for p in $programs; do
  page=$work/root/usr/share/man/man1/$p.1.gz
  text=$(MANWIDTH=200 LC_ALL=C man --warnings -E ascii -l "$page" 2>"$work/man.err")
  [ -s "$work/man.err" ] && fail "man $p: $(cat "$work/man.err")"
  seealso=$(sed -n '/^SEE ALSO/,/^[A-Z]/p' <<<"$text")
  for other in $programs; do
    [ "$other" = "$p" ] || grep -q "$other(1)" <<<"$seealso" || fail "man $p: SEE ALSO lacks $other"
  done
done

lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
code=$?
cat "$work/lintian.log"
[ "$code" -eq 0 ] || fail "lintian reports errors"
echo "package built; lintian: $(grep -c '^W:' "$work/lintian.log") warnings, no errors"
