#!/usr/bin/env bash
# Installs, builds and runs the main program built so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
dump=./build/Tools/ansiloom-dump/ansiloom-dump
if (($#)); then
  exec "$dump" "$@"
fi
# With no arguments: a real program's coloured output through the engine,
# then the screen it leaves (a pty turns LF into CRLF; sed stands in for it).
ls -l --color=always / | sed 's/$/\r/' | "$dump" --size 100x30 --show screen
