#!/usr/bin/env bash
# The checks' X server outlives each of its clients: a property one client
# puts on the root window is still there for the next. A server that resets
# when its last client leaves loses it, and refuses connections while it
# resets, which made programs started beside short-lived clients fail.
# Runs under scripts/with-xvfb.sh.
set -euo pipefail
xprop -root -f TARNWICK_XVFB_PROBE 8s -set TARNWICK_XVFB_PROBE kept
if xprop -root TARNWICK_XVFB_PROBE | grep -q '"kept"'; then
  echo "ok   the server kept its state when its only client left"
else
  echo "FAIL the server reset when its only client left"
  exit 1
fi
