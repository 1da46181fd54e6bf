#!/usr/bin/env bash
# Runs ansiloom-frame on recorded full-screen programs and live ones, checks
# that a second frame of an unchanged screen reuses every row, and keeps the
# pictures in OUTDIR. Usage: outside-check.sh PATH/TO/ansiloom-frame OUTDIR [--live]
set -euo pipefail
tool=$(realpath "$1")
out=$(realpath -m "$2")
live=${3:-}
here=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$here/Tests/fixtures/fullscreen
mkdir -p "$out"
fail=0

check() {  # name, then the tool's arguments after --out
  local name=$1
  shift
  local lines
  lines=$("$tool" --size 80x24 --frames 2 --out "$out/$name.png" "$@" 2>/dev/null)
  echo "$name: $(echo "$lines" | tr '\n' ';')"
  if ! echo "$lines" | grep -q '^frame 2 rows=24 rebuilt=0 cached=24 '; then
    echo "FAIL $name: frame 2 does not reuse every row" >&2
    fail=1
  fi
}

check vim-scroll "$fixtures/vim-scroll.bin"
check vim-split-edit "$fixtures/vim-split-edit.bin"
check less-page "$fixtures/less-page.bin"
check htop-frame "$fixtures/htop-frame.bin"
if [[ $live == --live ]]; then
  check ls-color --after 3000 -- ls --color=always -l /etc
  (cd "$fixtures" && check vim-live --after 1500 -- vim -u NONE sample.txt)
fi
exit $fail
