#!/usr/bin/env bash
# Resident memory of tarnwick and its session keepers after cat after cat of
# the sgr corpus in one pane (under a keeper and direct), and after rounds of
# keeper tabs opened, filled and closed. Reported, never gated; not part of
# the tests.
#
#   bench/app/memory.sh [--cats N] [--size MB] [--rounds N] [--tabs N] [--tab-size MB]
#                       [--only cats-keeper,cats-direct,rounds] [--out FILE]
#
# BUILD names the build tree (default build). Without a display the script
# runs itself under xvfb-run -a and dbus-run-session.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
exec python3 "$here/memory.py" "$@"
