#!/usr/bin/env bash
# Checks that a tarnwick:// URL opened with xdg-open reaches the running
# application: the desktop file registered in a temporary data home, as
# scripts/run.sh does, and the application offscreen in temporary folders.
# Usage: check-url-handler.sh PATH-TO-tarnwick
set -euo pipefail
app=$(realpath "$1")
tmp=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
mkdir -p -m 700 "$tmp/run" "$tmp/config" "$tmp/data/applications"
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state" \
  XDG_RUNTIME_DIR="$tmp/run" TARNWICK_DEBUG=1 QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=
here=$(cd "$(dirname "$0")/../.." && pwd)
sed "s|^Exec=tarnwick |Exec=$app |" "$here/Sources/Tarnwick/Resources/tarnwick.desktop" \
  > "$XDG_DATA_HOME/applications/tarnwick.desktop"
xdg-mime default tarnwick.desktop x-scheme-handler/tarnwick
"$app" >/dev/null 2>&1 &
pid=$!
log="$XDG_STATE_HOME/tarnwick/debug.log"
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/tarnwick/instance.sock" ] && break; sleep 0.2; done
# Without a desktop, xdg-open looks up scheme handlers only when a display is
# named; it never connects to it (the second tarnwick runs offscreen).
DISPLAY="${DISPLAY:-:99}" xdg-open 'tarnwick://auth?code=x&state=y' >/dev/null 2>&1 &
for _ in $(seq 100); do grep -q "cloud: callback refused" "$log" 2>/dev/null && break; sleep 0.2; done
if grep -q "cloud: callback refused" "$log" 2>/dev/null; then
  echo "ok   xdg-open reached the running instance"
else
  echo "FAIL no callback in the debug log"
  exit 1
fi
