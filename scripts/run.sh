#!/usr/bin/env bash
# Installs, builds and runs the application: tarnwick, a window running your
# login shell. Arguments go to tarnwick, e.g.
#   bash scripts/run.sh --harbor-embedded
# Without a display it starts tarnwick offscreen for a few seconds with its
# debug log on, in temporary folders, and prints what the launch did.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
app=./build/Sources/Tarnwick/tarnwick
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi
echo "run: no display; starting tarnwick offscreen for 4 s and showing its debug log" >&2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" \
  XDG_DATA_HOME="$tmp/data" TARNWICK_DEBUG=1 QT_QPA_PLATFORM=offscreen "$app" "$@" 2>/dev/null &
pid=$!
sleep 4
kill -TERM "$pid"
wait "$pid" || true
cat "$tmp/state/tarnwick/debug.log"
