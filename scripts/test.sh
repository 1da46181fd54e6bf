#!/usr/bin/env bash
# Installs, builds and runs every test: the normal build, then the Qt-free
# modules again under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threading tests (label `threads`) under ThreadSanitizer. Changed C++ lines
# must match .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

run() { echo "== $*"; "$@"; }

for preset in default asan tsan; do
  run cmake --preset "$preset" >/dev/null
  run cmake --build --preset "$preset" -j "$jobs"
done

status=0
run bash scripts/check-layers.sh || status=1
run bash scripts/check-format.sh || status=1
run ctest --preset default -j "$jobs" || status=1
run ctest --preset asan -j "$jobs" -LE noasan || status=1
if ctest --preset tsan -N | grep -q "Total Tests: [1-9]"; then
  run ctest --preset tsan -j "$jobs" || status=1
fi
# Every fuzz target on its seed corpus plus a fixed set of mutations.
FUZZ_RUNS="${FUZZ_RUNS:-3000}" run bash scripts/fuzz-ci.sh 30 || status=1
exit $status
