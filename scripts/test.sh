#!/usr/bin/env bash
# Installs, builds and runs every test: the normal build, then the Qt-free
# modules again under AddressSanitizer + UndefinedBehaviorSanitizer with
# every fuzz target run briefly from the same tree, then the threading tests
# (label `threads`) under ThreadSanitizer. Changed C++ lines must match
# .clang-format.
# TARNWICK_PRUNE_BUILDS=1 (set by .ci/run) removes each build tree once its
# tests have run, so a CI machine holds one tree at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The markdown example suites, pinned by their lock file (the check fails
# without them).
npm ci --prefix Tests/Quillset/suites --no-audit --no-fund
# The agent programs the real-agent checks run in panes, pinned the same way.
npm ci --prefix Tests/RealAgents --no-audit --no-fund

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# Each step with its start time: a slow stage shows in the log.
run() { echo "== $(date -u +%H:%M:%S) $*"; "$@"; }
prune() {
  if [ "${TARNWICK_PRUNE_BUILDS:-0}" = 1 ]; then
    echo "== pruning $1 ($(du -sh "$1" | cut -f1))"
    rm -rf "$1"
  fi
}

# What failed, repeated at the end: a CI log is often read from its tail.
failures=()
flaky=()
fail() { failures+=("$1"); }
run bash scripts/check-layers.sh || fail "layer check"
run bash scripts/check-format.sh || fail "format check"
run bash scripts/check-plain-labels.sh || fail "plain label check"
run python3 scripts/docs.py check || fail "docs check"

# The next stage's tree builds at the lowest priority while a stage's tests
# run: most of them wait on the programs they drive, and the compiler takes
# the processor time they leave. Whatever it did not finish (or failed on) is
# built again in the foreground, where its errors show.
ahead_pid=
build_ahead() {
  run cmake --preset "$1" >/dev/null
  echo "== $(date -u +%H:%M:%S) building $1 at the lowest priority beside the tests"
  nice -n 19 cmake --build --preset "$1" -j "$jobs" >"$ahead_log" 2>&1 &
  ahead_pid=$!
}
wait_ahead() {
  if [ -n "$ahead_pid" ]; then
    wait "$ahead_pid" || echo "== the build ahead stopped: $(tail -1 "$ahead_log")"
    ahead_pid=
  fi
}
ahead_log=$(mktemp)
trap 'rm -f "$ahead_log"' EXIT

# preset, build folder, parallel tests, keep the tree (1/0), the preset to
# build ahead ('' for none), extra ctest arguments
stage() {
  local preset=$1 dir=$2 parallel=$3 keep=$4 next=$5
  shift 5
  wait_ahead
  run cmake --preset "$preset" >/dev/null
  run cmake --build --preset "$preset" -j "$jobs"
  [ -z "$next" ] || build_ahead "$next"
  if ctest --preset "$preset" -N | grep -q "Total Tests: [1-9]"; then
    if ! run ctest --preset "$preset" -j "$parallel" "$@"; then
      # Failures are run again one at a time: a test that passes alone failed
      # from the load of the parallel run; it is named at the end either way.
      local names
      names=$(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | paste -sd' ' || echo '?')
      if run ctest --preset "$preset" --rerun-failed --output-on-failure -j 1; then
        flaky+=("ctest $preset, passed when run alone: $names")
      else
        fail "ctest $preset: $(cut -d: -f2 "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | paste -sd' ' || echo '?')"
      fi
    fi
  fi
  [ "$keep" = 1 ] || prune "$dir"
}
# One test more than processors: the end-to-end ones spend most of their time
# waiting on the application they drive.
stage default build "$((jobs + 1))" 0 asan
stage asan build-asan "$jobs" 1 '' -LE noasan

# Every fuzz target on its seed corpus plus a fixed set of mutations, built
# in the asan tree; the tree stays when a target fails (its inputs are kept
# there).
if FUZZ_PRESET=asan FUZZ_RUNS="${FUZZ_RUNS:-3000}" run bash scripts/fuzz-ci.sh 30; then
  prune build-asan
else
  fail "fuzz targets (see fuzz-ci above)"
fi
stage tsan build-tsan "$jobs" 0 ''

echo "== $(date -u +%H:%M:%S) done after $((SECONDS / 60)) min $((SECONDS % 60)) s"
if ((${#flaky[@]})); then
  echo "== FLAKY under load"
  printf '  %s\n' "${flaky[@]}"
fi
if ((${#failures[@]})); then
  echo "== FAILED"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "== all checks passed"
