#!/usr/bin/env bash
# Throughput of this engine next to libvterm and xterm.js (headless) on the
# same corpora: 64 KiB writes, 1,000-line scrollback. Prints MB/s per engine
# and corpus and this engine's ratio to each other one.
#
# Every driver runs on the same processor (a virtual machine's processors
# differ and change speed), and the engines take turns for REPEAT rounds of
# three passes each, so a slow spell hits all of them alike; each engine's
# best pass counts.
#
# The corpora are generate.py's (ascii, sgr, unicode, script) and the engine
# bench's own kinds of tool output (tools, progress, frames, wide), written by
# write_corpora; --corpora DIR takes every DIR/*.txt instead (corpora this
# script did not make, to check the engine was not fitted to its own).
#
# usage: bench/compare/run.sh [--size BYTES] [--repeat N] [--cols N] [--rows N] [--cpu N] [--corpora DIR]
# Installs libvterm-dev, nodejs and npm with apt-get when they are missing
# (needs root), and @xterm/headless with npm into bench/compare/node_modules.
set -euo pipefail
cd "$(dirname "$0")/../.."

size=$((20 * 1024 * 1024))
repeat=3
cols=80
rows=24
cpu=0
corpora=""
while (($#)); do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --cols) cols="$2"; shift 2 ;;
    --rows) rows="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --corpora) corpora="$2"; shift 2 ;;
    *) echo "usage: $0 [--size BYTES] [--repeat N] [--cols N] [--rows N] [--cpu N] [--corpora DIR]" >&2; exit 2 ;;
  esac
done

missing=()
command -v python3 >/dev/null || missing+=(python3)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
pkg-config --exists vterm 2>/dev/null || missing+=(libvterm-dev)
if ((${#missing[@]})); then
  echo "compare: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

out=build-bench/compare
mkdir -p "$out"
cmake --preset bench >/dev/null
cmake --build --preset bench -j3 --target ansiloom_driver write_corpora >/dev/null
if [ -z "$corpora" ]; then
  corpora="$out/corpus"
  python3 bench/corpus/generate.py "$corpora" --size "$size"
  build-bench/bench/write_corpora "$corpora" "$size" tools progress frames wide
fi

cc -O2 -o "$out/vterm_driver" bench/compare/vterm_driver.c $(pkg-config --cflags --libs vterm)
if [ ! -d bench/compare/node_modules/@xterm/headless ]; then
  (cd bench/compare && npm install --no-audit --no-fund --prefer-offline >/dev/null)
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")

echo "MB/s at ${cols}x${rows}, best of ${repeat} rounds of 3 passes on processor ${cpu}, corpora in ${corpora}"
printf '%-8s %10s %10s %10s %12s %12s\n' corpus ansiloom libvterm xterm.js vs-libvterm vs-xterm.js
for file in "$corpora"/*.txt; do
  corpus=$(basename "$file" .txt)
  ours=0 vterm=0 xterm=0
  for ((round = 0; round < repeat; round++)); do
    ours=$(best "$ours" "$("${pin[@]}" build-bench/bench/ansiloom_driver "$file" "$cols" "$rows" 3)")
    vterm=$(best "$vterm" "$("${pin[@]}" "$out/vterm_driver" "$file" "$cols" "$rows" 3)")
    xterm=$(best "$xterm" "$("${pin[@]}" node bench/compare/xterm_driver.mjs "$file" "$cols" "$rows" 3)")
  done
  printf '%-8s %10s %10s %10s %12s %12s\n' "$corpus" "$ours" "$vterm" "$xterm" \
    "$(ratio "$ours" "$vterm")" "$(ratio "$ours" "$xterm")"
done
