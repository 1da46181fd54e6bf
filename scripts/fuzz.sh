#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS (default 30) on its
# seed corpus. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"; shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cd fuzz && ls */*Fuzz.cpp 2>/dev/null | sed 's#.*/##; s#\.cpp$##')
fi
for t in "${targets[@]}"; do
  src=$(ls fuzz/*/"$t".cpp)
  corpus="$(dirname "$src")/corpus/${t%Fuzz}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "== $t for ${seconds}s"
  "build-fuzz/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
