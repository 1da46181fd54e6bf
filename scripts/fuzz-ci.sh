#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target under fuzz/*/ for a
# bounded time on a copy of its seed corpus, one target per core at a time.
# Fails when a target fails to build or finds a crash, leak, timeout or
# out-of-memory; the input that did it is kept in <tree>/artifacts/<Target>/.
# usage: scripts/fuzz-ci.sh [SECONDS_PER_TARGET]   (default 20)
# FUZZ_PRESET=asan takes the targets from the asan tree (it builds them too),
# so CI compiles the libraries for both once.
# FUZZ_RUNS=N bounds each target to N inputs from a fixed seed instead, so a
# CI run explores the same inputs every time (the seconds still cap it).
# FUZZ_JOBS=N runs N targets at once (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
jobs="${FUZZ_JOBS:-$(nproc)}"
preset="${FUZZ_PRESET:-fuzz}"
tree="build-$preset"

cmake --preset "$preset" >/dev/null
cmake --build "$tree" --target fuzz-targets -j "$(nproc)"

mapfile -t sources < <(ls fuzz/*/*Fuzz.cpp | sort)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One target; its log and exit status land in $results for the report below.
run_target() {
  local src=$1 target corpus work artifacts
  target=$(basename "$src" .cpp)
  corpus="$(dirname "$src")/corpus/${target%Fuzz}"
  work=$(mktemp -d)
  artifacts="$tree/artifacts/$target"
  mkdir -p "$artifacts"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  local bound=()
  [ -n "${FUZZ_RUNS:-}" ] && bound=(-runs="$FUZZ_RUNS" -seed=1)
  local status=0
  "$tree/fuzz/$target" "${bound[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" >"$results/$target.log" 2>&1 || status=$?
  echo "$status" >"$results/$target.status"
  rm -rf "$work"
}

start=$SECONDS
running=0
for src in "${sources[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$src" &
  running=$((running + 1))
done
wait || true

# Reported in name order, whatever order they finished in.
failed=()
for src in "${sources[@]}"; do
  target=$(basename "$src" .cpp)
  echo "== $target: ${seconds}s"
  if [ "$(cat "$results/$target.status" 2>/dev/null || echo 1)" = 0 ]; then
    grep -E '^stat::number_of_executed_units' "$results/$target.log" || true
  else
    failed+=("$target")
    tail -n 40 "$results/$target.log" 2>/dev/null || echo "(no log)"
  fi
done
echo "fuzz-ci: ${#sources[@]} targets in $((SECONDS - start))s ($jobs at a time)"
if ((${#failed[@]})); then
  echo "fuzz-ci: FAILED: ${failed[*]} (inputs in $tree/artifacts/)"
  exit 1
fi
echo "fuzz-ci: no crash"
