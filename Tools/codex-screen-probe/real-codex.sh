#!/bin/bash
# Captures the real Codex terminal UI's screens and answers its questions
# through codex-screen-probe, with account_proxy.py in front of a real
# app-server so a signed-out UI opens its composer.
#
#   real-codex.sh CODEX PROBE OUTDIR
#
# CODEX is the codex command (npm package, no login needed), PROBE the built
# codex-screen-probe. Screens go to OUTDIR/*.txt; each answer check prints
# the probe's verdict and what the app-server side received.
set -euo pipefail

codex=$1
probe=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
proxy_py="$here/../../Tests/fixtures/codex/account_proxy.py"

mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/real-codex.XXXXXX")
mkdir -p "$work/home/.codex" "$work/cwd"
session="real-codex-$$"
cleanup() {
    tmux kill-session -t "$session" 2>/dev/null || true
    [[ -n ${server_pid:-} ]] && kill "$server_pid" 2>/dev/null || true
    [[ -n ${proxy_pid:-} ]] && kill "$proxy_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

HOME="$work/home" "$codex" app-server --listen "unix://$work/srv.sock" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [[ -S $work/srv.sock ]] && break; sleep 0.1; done
python3 "$proxy_py" --listen "$work/proxy.sock" --upstream "$work/srv.sock" \
    --control "$work/ctl.sock" --log "$work/messages.jsonl" &
proxy_pid=$!
for _ in $(seq 50); do [[ -S $work/ctl.sock ]] && break; sleep 0.1; done

ui="cd $work/cwd && HOME=$work/home TERM=xterm-256color $codex --remote unix://$work/proxy.sock"

send() {
    python3 - "$work/ctl.sock" "$1" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
EOF
}
wait_thread() {
    for _ in $(seq 150); do grep -q 'thread/started' "$work/messages.jsonl" 2>/dev/null && return; sleep 0.1; done
    echo "no thread started" >&2
    return 1
}
capture() { tmux capture-pane -p -t "$session" >"$out/$1.txt"; }
turn='{"method":"turn/started","params":{"threadId":"$THREAD","turn":{"id":"turn-1","items":[],"status":"inProgress"}}}'
ask() {  # id, questions JSON
    send "{\"id\":\"$1\",\"method\":\"item/tool/requestUserInput\",\"params\":{\"threadId\":\"\$THREAD\",\"turnId\":\"turn-1\",\"itemId\":\"$1\",\"isBlocking\":true,\"questions\":$2}}"
}
colour='{"id":"q1","header":"Color","question":"Which color should the button be?","options":[{"label":"Red","description":"Warm and loud"},{"label":"Green","description":"Calm"},{"label":"Blue","description":"Cool and quiet"}]}'
label='{"id":"q2","header":"Label","question":"What should the button say?","options":null}'
fruit='{"id":"q1","header":"Fruit","question":"Which fruit do you want?","isOther":true,"options":[{"label":"Apple","description":"Crisp"},{"label":"Pear","description":"Soft"}]}'

# Screens, read by hand in tmux.
: >"$work/messages.jsonl"
tmux new-session -d -s "$session" -x 100 -y 30 "$ui"
wait_thread
sleep 2
capture composer
send "$turn"
sleep 12.5
capture working
ask ask-1 "[$colour]"
sleep 2
capture question-options
tmux send-keys -t "$session" 1
sleep 1
ask ask-2 "[$colour,$label]"
sleep 2
capture question-two-first
tmux send-keys -t "$session" 3
sleep 1
capture question-text-only
tmux send-keys -t "$session" -l "Save now"
sleep 1
capture question-text-typed
tmux send-keys -t "$session" Enter
ask ask-3 "[$fruit]"
sleep 2
capture question-other
tmux send-keys -t "$session" Down
sleep 0.5
tmux send-keys -t "$session" Down
sleep 1
capture question-other-none
tmux send-keys -t "$session" Tab
sleep 1
capture question-other-notes
tmux send-keys -t "$session" -l "Mango"
sleep 1
capture question-other-notes-typed
tmux send-keys -t "$session" Enter
sleep 1
tmux kill-session -t "$session"
echo "screens in $out"
grep '"dir": "ui"' "$work/messages.jsonl" | grep -o '\\"result\\":{\\"answers.*' || true

# Answers typed by the probe into its own terminal.
answer() {  # answer, question JSON, question, options...
    local reply=$1 q=$2 text=$3
    shift 3
    local opts=()
    for o in "$@"; do opts+=(--option "$o"); done
    : >"$work/messages.jsonl"
    "$probe" answer --wait 30 --question "$text" "${opts[@]}" --answer "$reply" -- "$ui" >"$work/probe.out" 2>&1 &
    local pid=$!
    wait_thread
    sleep 1
    send "$turn"
    sleep 0.3
    ask ask-9 "[$q]"
    wait "$pid" && verdict=accepted || verdict="refused: $(tail -1 "$work/probe.out")"
    local got
    got=$(grep '"dir": "ui"' "$work/messages.jsonl" | grep -o '\\"result\\":{\\"answers.*' || echo "nothing")
    echo "answer '$reply' to '$text': $verdict; app-server side received: $got"
}
answer Blue "$colour" "Which color should the button be?" Red Green Blue
answer "Save changes" "$label" "What should the button say?"
answer Mango "$fruit" "Which fruit do you want?" Apple Pear
answer Purple '{"id":"q1","header":"Color","question":"Which color?","options":[{"label":"Red","description":"Warm"},{"label":"Green","description":"Calm"}]}' "Which color?" Red Green
