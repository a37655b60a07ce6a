#!/usr/bin/env bash
# Configures and builds into build/ (the program lands in build/bin).
#   bash scripts/build.sh [--target NAME]... [cmake options...]
# Without --target everything is built, tests and benchmarks included (unless
# -DDRENAVO_TESTS=OFF); with it, only the named targets and what they need.
# ccache, when installed, makes rebuilds after small changes cheap.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
while [ $# -gt 0 ] && [ "$1" = "--target" ]; do
  targets+=(--target "$2")
  shift 2
done
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build build -j "$(nproc)" "${targets[@]}"
