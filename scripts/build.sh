#!/usr/bin/env bash
# Configures and builds into ./build (or $LP_BUILD_DIR).
#   scripts/build.sh              everything: programs, tools, tests and benchmarks
#   scripts/build.sh TARGET...    only these targets and what they need
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${LP_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j"$(nproc)" --target "$@"
else
  cmake --build "$dir" -j"$(nproc)"
fi
