#!/usr/bin/env bash
# Runs a command on a virtual X server of its own.
# Usage: with-xvfb.sh [--screen WxHxD] COMMAND [ARG...]
#
# With -displayfd the server takes the first free display number itself (its
# lock file is made atomically) and reports it once it accepts connections,
# so checks started at the same moment never get the same display, as
# parallel `xvfb-run -a` calls can. The server stops with the command, and
# also when this script is killed outright (a test time-out).
set -euo pipefail
screen=1280x1024x24
if [ "${1:-}" = --screen ]; then
  screen=${2:?--screen needs WxHxD}
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--screen WxHxD] COMMAND [ARG...]" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
server=
watcher=
stop() {
  set +e
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

mkfifo "$dir/display"
# -noreset: by default the server resets each time its last client leaves,
# and a client connecting meanwhile fails ("Failed to open the display"):
# a check's own short-lived xdotool and wmctrl calls made a window manager
# started beside them fail now and then.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
number=
read -r -t 30 number <"$dir/display" || true
if [ -z "$number" ]; then
  echo "with-xvfb: the X server did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
# A SIGKILL skips the traps: this watcher takes the server down then.
(
  while kill -0 $$ 2>/dev/null; do sleep 2; done
  kill "$server" 2>/dev/null
  rm -rf "$dir"
) </dev/null >/dev/null 2>&1 &
watcher=$!

export DISPLAY=":$number"
# Test drivers open windows only on a display known to be a test server.
export TARNWICK_XVFB_DISPLAY="$DISPLAY"
status=0
"$@" || status=$?
exit "$status"
