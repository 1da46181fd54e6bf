#!/usr/bin/env bash
# Wall time and frames drawn while `cat` prints a large file, in the cpu,
# gl and gl-thread views side by side. Each view's set-up (a run of `true`:
# window, GL probe, contexts, the first frame's shader compilation) is
# shown apart, and cat_ms is the wall time less that set-up. Run under
# xvfb-run -a (or on a display). Usage: cat-views.sh PATH/TO/ansiloom-term [MEGABYTES]
set -euo pipefail
tool=$(realpath "$1")
mb=${2:-20}
file=$(mktemp)
trap 'rm -f "$file"' EXIT
# Coloured lines of text, like a build log.
python3 - "$file" "$mb" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
line = ''.join(f'\x1b[3{i % 8}mword{i}\x1b[0m ' for i in range(12)) + '\n'
with open(path, 'w') as f:
    f.write(line * (mb * 1024 * 1024 // len(line)))
PY
printf '%-10s %10s %10s %10s %8s\n' view setup_ms wall_ms cat_ms frames
wall_of() {  # renderer, thread, command
  TARNWICK_RENDER_THREAD=$2 "$tool" --renderer "$1" --stats -e "$3" 2>&1 | grep '^frames=' || true
}
for mode in cpu gl gl-thread; do
  renderer=${mode%-thread}
  thread=0
  [[ $mode == gl-thread ]] && thread=1
  setup=$(wall_of "$renderer" "$thread" true | sed -n 's/.*wall_ms=\([0-9]*\).*/\1/p')
  stats=$(wall_of "$renderer" "$thread" "cat $file")
  frames=$(sed -n 's/^frames=\([0-9]*\) .*/\1/p' <<<"$stats")
  wall=$(sed -n 's/.*wall_ms=\([0-9]*\).*/\1/p' <<<"$stats")
  printf '%-10s %10s %10s %10s %8s\n' "$mode" "$setup" "$wall" "$((wall - setup))" "$frames"
done
