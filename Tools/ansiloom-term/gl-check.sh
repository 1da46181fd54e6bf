#!/usr/bin/env bash
# ansiloom-term --renderer gl: on the offscreen platform it falls back to
# QPainter without crashing; on an X server (run under xvfb-run -a) the
# main-thread and render-thread GL views draw frames.
# Usage: gl-check.sh PATH/TO/ansiloom-term OUTDIR
set -euo pipefail
tool=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
fail=0

run() {  # name, expected stderr line prefix, then env assignments
  local name=$1 want=$2
  shift 2
  local log=$out/$name.log
  if ! env "$@" "$tool" --renderer gl --stats -e 'ls --color=always /; sleep 3' \
      --screenshot "$out/$name.png" --exit-after 1500 >"$out/$name.out" 2>"$log"; then
    echo "FAIL $name: exit status $?" >&2
    fail=1
    return
  fi
  local frames
  frames=$(sed -n 's/^frames=\([0-9]*\) .*/\1/p' "$log")
  if ! grep -q "^$want" "$log" || [[ -z $frames || $frames -lt 1 ]] || [[ ! -s $out/$name.png ]]; then
    echo "FAIL $name: $(tr '\n' ';' <"$log")" >&2
    fail=1
    return
  fi
  echo "$name: $(grep '^render:' "$log") frames=$frames"
}

run offscreen "render: cpu fallback: " QT_QPA_PLATFORM=offscreen
run gl "render: gl " QT_QPA_PLATFORM=xcb TARNWICK_RENDER_THREAD=0
run gl-thread "render: gl " QT_QPA_PLATFORM=xcb TARNWICK_RENDER_THREAD=1
exit $fail
