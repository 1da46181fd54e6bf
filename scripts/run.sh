#!/usr/bin/env bash
# Installs, builds and runs the main program built so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec ./build/Tools/ansiloom-dump/ansiloom-dump --show events Tests/fixtures/parser/all-kinds.bin "$@"
