#!/usr/bin/env bash
# Installs, builds and runs the main program built so far: a terminal window
# running your shell (ansiloom-term). Arguments go to ansiloom-term, e.g.
#   bash scripts/run.sh -e 'htop'
# Without a display it shows, instead, a real program's output as the engine
# lays it out (ansiloom-dump).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/Tools/ansiloom-term/ansiloom-term "$@"
fi
echo "run: no display; showing 'ls -l --color=always /' through the engine instead" >&2
# A pty turns LF into CRLF; sed stands in for it.
ls -l --color=always / | sed 's/$/\r/' | ./build/Tools/ansiloom-dump/ansiloom-dump --size 100x30 --show screen
