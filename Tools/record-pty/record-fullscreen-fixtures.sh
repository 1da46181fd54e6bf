#!/usr/bin/env bash
# Re-records Tests/fixtures/fullscreen/*.bin from real programs at 80x24.
# The programs' own output (process lists, clocks) differs run to run: review
# the new recordings and regenerate the .screen goldens before committing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/Tests/fixtures/fullscreen
record=$here/record.py
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

common=(--size 80x24 --term xterm-256color --cwd "$out" --env HOME="$home" --env LESSHISTFILE=- --env LESS=)

# vim: open the file, page down twice, scroll three lines, jump to line 40.
"$record" "${common[@]}" --out "$out/vim-scroll.bin" \
  --wait 1 --keys '\x06' --wait 0.5 --keys '\x06' --wait 0.5 --keys '\x05\x05\x05' --wait 0.5 \
  --keys '40G' --wait 0.5 --stop -- vim -u "$here/vimrc" -i NONE -n --noplugin sample.txt

# vim: split the window, scroll the top half, delete, open and edit lines in
# the bottom half.
"$record" "${common[@]}" --out "$out/vim-split-edit.bin" \
  --wait 1 --keys ':split\r' --wait 0.5 --keys '\x05\x05\x05' --wait 0.5 --keys '\x19' --wait 0.3 \
  --keys '\x17j' --wait 0.3 --keys '10G3dd' --wait 0.3 --keys 'Onew line typed here\x1b' --wait 0.3 \
  --keys '0' --wait 0.2 --keys '5x' --wait 0.3 --keys 'jjAtail\x1b' --wait 0.5 \
  --stop -- vim -u "$here/vimrc" -i NONE -n --noplugin sample.txt

# vim: side by side windows, wide characters typed so that they wrap at the
# window's edge, then list mode.
"$record" "${common[@]}" --out "$out/vim-vsplit-wide.bin" \
  --wait 1 --keys ':vsplit\r' --wait 0.5 --keys '\x05\x05\x05\x06' --wait 0.5 --keys '\x17l58G' --wait 0.4 \
  --keys 'ix漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字\x1b' --wait 0.5 \
  --keys ':set list\r' --wait 0.4 --stop -- vim -u "$here/vimrc" -i NONE -n --noplugin sample.txt

# less: a page, half a page more, a search, lines back and forth.
"$record" "${common[@]}" --out "$out/less-page.bin" \
  --wait 1 --keys ' ' --wait 0.5 --keys 'd' --wait 0.5 --keys '/harbour\r' --wait 0.5 \
  --keys 'k' --wait 0.2 --keys 'k' --wait 0.2 --keys 'k' --wait 0.2 --keys 'j' --wait 0.2 --keys 'j' --wait 0.5 \
  --stop -- less sample.txt

# htop: one frame (a long delay keeps it to the first redraw), listing only
# itself so the recording carries no other process of the machine.
"$record" "${common[@]}" --out "$out/htop-frame.bin" \
  --wait 1.5 --stop -- sh -c 'exec htop --delay=100 --no-mouse --pid=$$'

# A coloured prompt, a few commands, exit.
"$record" "${common[@]}" --env PS1='\[\e[1;32m\]user@box\[\e[0m\]:\[\e[1;34m\]~/work\[\e[0m\]\$ ' --env INPUTRC=/dev/null \
  --out "$out/shell-prompt.bin" \
  --wait 0.5 --keys 'printf "\\033[31mred\\033[0m plain \\033[7mreverse\\033[0m\\n"\r' --wait 0.3 \
  --keys 'echo one; echo two\r' --wait 0.3 --keys 'cd /nowhere\r' --wait 0.3 --keys 'exit\r' --wait 0.5 \
  -- bash --norc --noprofile -i
