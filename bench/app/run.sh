#!/usr/bin/env bash
# Pane `cat` throughput and key-to-glyph latency of tarnwick (cpu, gl and
# gl-thread panes) beside xterm, kitty and alacritty, all on one virtual X
# server and Mesa's software GL, with each terminal's time from its start to
# its first mapped window and its resident memory idle and after the cat.
# Reported, never gated; not part of the tests.
#
#   bench/app/run.sh [--size MB] [--keys N] [--out FILE] [--only default,direct,cpu,gl,gl-thread]
#
# BUILD names the build tree (default build): it needs tarnwick and
# key-to-pixel. Without a display the script runs itself under xvfb-run -a
# and dbus-run-session. The peers are Debian's xterm, kitty and alacritty
# (scripts/install-deps.sh installs them, and xdotool); a missing one gets a
# "not installed" row.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
exec python3 "$here/run.py" "$@"
