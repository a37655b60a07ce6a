#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# and runs it there. Not part of CI: it takes several times as long as the plain build and run.
#   bash scripts/sanitize.sh [--leaks] [--build-only] [ctest arguments...]
# --leaks      also look for leaks at each process's exit (Qt keeps much alive until exit: read
#              what it reports rather than count it)
# --build-only configure and build, run nothing
# Any other arguments go to ctest (e.g. -R test_frames). Every sanitizer report also lands in
# build-sanitize/sanitizer-logs/ (one file per process, programs started by the tests included);
# the script lists them at the end and fails when there is any, whatever ctest said.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-sanitize
leaks=0
build_only=0
ctest_args=()
for arg in "$@"; do
  case $arg in
    --leaks) leaks=1 ;;
    --build-only) build_only=1 ;;
    *) ctest_args+=("$arg") ;;
  esac
done

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRENAVO_TESTS=ON \
  -DDRENAVO_SANITIZE=address,undefined "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
[ "$build_only" = 1 ] && exit 0

logs=$build/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
# The options the programs carry (cmake/sanitize/DefaultOptions.cpp.in) hold; these add where
# the reports go and, when asked, the leak check.
export ASAN_OPTIONS="log_path=$logs/report:detect_leaks=$leaks"
export UBSAN_OPTIONS="log_path=$logs/report"
export LSAN_OPTIONS="log_path=$logs/report"

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${ctest_args[@]}" || status=$?

reports=("$logs"/report.*)
if [ -e "${reports[0]}" ]; then
  echo
  echo "Sanitizer reports (${#reports[@]}):"
  for report in "${reports[@]}"; do
    echo "== $report"
    grep -m1 -E 'ERROR|runtime error|SUMMARY' "$report" || head -n 3 "$report"
  done
  [ "$status" = 0 ] && status=1
else
  echo "No sanitizer reports."
fi
exit "$status"
