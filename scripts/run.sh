#!/usr/bin/env bash
# Installs, builds and runs the application: tarnwick, a window running your
# login shell. Arguments go to tarnwick, e.g.
#   bash scripts/run.sh --harbor-embedded
# Without a display it starts tarnwick offscreen in temporary folders, types
# a command into its shell through the test socket, prints the window's
# screen text and the debug log of the launch, and quits it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Only the programs a user runs, batched and with precompiled Qt headers as
# CI builds them, in a tree of their own: the test programs are most of the
# default tree's compile, and build/ stays the developer's incremental tree.
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"
app=./build-run/Sources/Tarnwick/tarnwick
# Hands tarnwick:// URLs (the cloud sign-in callback) to this build: the
# desktop file, with its Exec pointing here, in <data home>/applications.
register_url_scheme() {
  local apps="$1/applications"
  mkdir -p "$apps"
  sed "s|^Exec=tarnwick |Exec=$(pwd)/${app#./} |" \
    Sources/Tarnwick/Resources/tarnwick.desktop > "$apps/tarnwick.desktop"
  if command -v xdg-mime >/dev/null; then
    XDG_DATA_HOME="$1" xdg-mime default tarnwick.desktop x-scheme-handler/tarnwick || true
  fi
}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  register_url_scheme "${XDG_DATA_HOME:-$HOME/.local/share}"
  exec "$app" "$@"
fi
echo "run: no display; starting tarnwick offscreen and showing its window's text" >&2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" \
  XDG_DATA_HOME="$tmp/data" TARNWICK_DEBUG=1 QT_QPA_PLATFORM=offscreen "$app" "$@" 2>/dev/null &
pid=$!
python3 - "$tmp/run/tarnwick/test.sock" <<'PY' || true
import json, sys, time
sys.path.insert(0, "Tests/EndToEnd")
from twdriver import request
sock = sys.argv[1]
def call(cmd, **fields):
    return json.loads(request(sock, {"cmd": cmd, **fields}))
for _ in range(100):
    try:
        panes = call("panes")["panes"]
        if panes and panes[0]["tty"]:
            break
    except OSError:
        pass
    time.sleep(0.1)
pane = panes[0]["id"]
# Typed text waits for the shell's first prompt (a login profile can be slow).
for _ in range(300):
    before = call("screen", id=pane)["lines"]
    if before:
        break
    time.sleep(0.1)
def last_line(lines):
    return next((line.rstrip() for line in reversed(lines) if line.strip()), "")
prompt = last_line(before)
call("type", id=pane, text="uname -a; ls -l --color=always /\r")
# A login shell's profile may take a few seconds before the command runs.
# The listing is taller than the window, so its "total" line may scroll
# away: the same prompt back under it also means the command is done.
for _ in range(300):
    lines = call("screen", id=pane)["lines"]
    if any(line.startswith("total ") for line in lines) or (lines != before and last_line(lines) == prompt):
        break
    time.sleep(0.1)
time.sleep(0.3)
print("---- screen of the tarnwick window (" + panes[0]["tty"] + ")")
print("\n".join(call("screen", id=pane)["lines"]))
PY
kill -TERM "$pid"
wait "$pid" || true
echo "---- debug log"
cat "$tmp/state/tarnwick/debug.log"
