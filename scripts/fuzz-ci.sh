#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target under fuzz/*/ for a
# bounded time on a copy of its seed corpus. Fails when a target fails to
# build or finds a crash, leak, timeout or out-of-memory; the input that did
# it is kept in build-fuzz/artifacts/<Target>/.
# usage: scripts/fuzz-ci.sh [SECONDS_PER_TARGET]   (default 20)
# FUZZ_RUNS=N bounds each target to N inputs from a fixed seed instead, so a
# CI run explores the same inputs every time (the seconds still cap it).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

mapfile -t sources < <(ls fuzz/*/*Fuzz.cpp | sort)
failed=()
start=$SECONDS
for src in "${sources[@]}"; do
  target=$(basename "$src" .cpp)
  corpus="$(dirname "$src")/corpus/${target%Fuzz}"
  work=$(mktemp -d)
  artifacts="build-fuzz/artifacts/$target"
  mkdir -p "$artifacts"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "== $target: ${seconds}s"
  bound=()
  [ -n "${FUZZ_RUNS:-}" ] && bound=(-runs="$FUZZ_RUNS" -seed=1)
  if "build-fuzz/fuzz/$target" "${bound[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$work.log" || true
  else
    failed+=("$target")
    tail -n 40 "$work.log"
  fi
  rm -rf "$work" "$work.log"
done
echo "fuzz-ci: ${#sources[@]} targets in $((SECONDS - start))s"
if ((${#failed[@]})); then
  echo "fuzz-ci: FAILED: ${failed[*]} (inputs in build-fuzz/artifacts/)"
  exit 1
fi
echo "fuzz-ci: no crash"
