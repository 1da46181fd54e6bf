#!/usr/bin/env bash
# The terminal size seen by the program follows a window resize in the
# main-thread and render-thread GL views: `stty size` at start and on
# SIGWINCH, written to a file, must read 25 80 and then 30 100.
# Run under xvfb-run -a. Usage: resize-check.sh PATH/TO/ansiloom-term OUTDIR
set -euo pipefail
tool=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
fail=0
for mode in gl gl-thread; do
  thread=0
  [[ $mode == gl-thread ]] && thread=1
  sizes=$out/$mode.sizes
  rm -f "$sizes"
  # The trap runs between the short sleeps.
  script="stty size >'$sizes'; trap 'stty size >>\"$sizes\"' WINCH; while :; do sleep 0.1; done"
  QT_QPA_PLATFORM=xcb TARNWICK_RENDER_THREAD=$thread "$tool" --renderer gl -e "$script" \
    --resize-after 1000 100x30 --exit-after 3000 >"$out/$mode.out" 2>"$out/$mode.log" || true
  first=$(head -n 1 "$sizes" 2>/dev/null || true)
  last=$(tail -n 1 "$sizes" 2>/dev/null || true)
  if ! grep -q '^render: gl ' "$out/$mode.log" || [[ $first != "25 80" || $last != "30 100" ]]; then
    echo "FAIL $mode: sizes $(tr '\n' ';' <"$sizes" 2>/dev/null) log $(tr '\n' ';' <"$out/$mode.log")" >&2
    fail=1
    continue
  fi
  echo "$mode: $first -> $last"
done
exit $fail
