#!/usr/bin/env bash
# Draws recorded screens through OpenGL and through the CPU reference and
# fails when any channel differs by more than 1. Needs a display (run under
# xvfb-run -a). Usage: gl-check.sh PATH/TO/ansiloom-frame OUTDIR
set -euo pipefail
tool=$(realpath "$1")
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$here/Tests/fixtures
mkdir -p "$out"
fail=0

check() {  # name, then the tool's arguments before the input
  local name=$1
  shift
  local result
  if ! result=$("$tool" --renderer gl --compare --out "$out/$name.png" "$@" 2>"$out/$name.log"); then
    echo "FAIL $name: $(grep -h 'compare\|differs\|ansiloom-frame:' <<<"$result" "$out/$name.log" | tr '\n' ';')" >&2
    fail=1
    return
  fi
  echo "$name: $(grep compare <<<"$result")"
}

check ls-color --size 80x12 "$fixtures/render/ls-color.bin"
check vim-scroll --size 80x24 "$fixtures/fullscreen/vim-scroll.bin"
check vim-split-edit --size 80x24 --aggregated "$fixtures/fullscreen/vim-split-edit.bin"
check box-sheet --size 60x10 "$fixtures/render/box-sheet.bin"
check box-sheet-2x --size 60x10 --scale 2 "$fixtures/render/box-sheet.bin"
check emoji --size 60x6 "$fixtures/render/emoji.bin"
check translucent --size 60x10 --background-alpha 0.9 "$fixtures/render/box-sheet.bin"
check translucent-emoji --size 60x6 --background-alpha 0.9 --aggregated "$fixtures/render/emoji.bin"
exit $fail
