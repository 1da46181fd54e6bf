#!/usr/bin/env bash
# A stand-in Claude: a "claude" link to python3 running an idle script with
# --model sonnet and its own CLAUDE_CONFIG_DIR; its session file is written
# after the spawn with the stat tick count as procStart, and its transcript
# says opus 4.6 with the 1M notice and effort high.
#   usage: fake-claude.sh AGENT_PS
set -euo pipefail
agent_ps=$(realpath "${1:?usage: fake-claude.sh AGENT_PS}")
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
python=$(python3 -c 'import sys; print(sys.executable)')
ln -s "$python" "$work/claude"
printf 'import time\nwhile True: time.sleep(60)\n' > "$work/idle.py"
mkdir -p "$work/cfg/sessions" "$work/proj"
cd "$work/proj"
CLAUDE_CONFIG_DIR="$work/cfg" "$work/claude" "$work/idle.py" --model sonnet &
pid=$!
sleep 0.3
ticks=$(awk '{ sub(/.*\) /, ""); print $20 }' "/proc/$pid/stat")
sid=5e0c2f4a-1b2c-4d3e-8f90-0123456789ab
key=$(printf '%s' "$work/proj" | sed 's/[^A-Za-z0-9]/-/g')
mkdir -p "$work/cfg/projects/$key"
write_session() {
  printf '{"pid":%d,"sessionId":"%s","cwd":"%s","startedAt":%d,"procStart":"%s"}\n' \
    "$pid" "$sid" "$work/proj" "$(($(date +%s) * 1000))" "$1" > "$work/cfg/sessions/$pid.json"
}
write_session "$ticks"
cat > "$work/cfg/projects/$key/$sid.jsonl" <<'JSONL'
{"type":"user","message":{"role":"user","content":"hi"},"timestamp":"2026-12-14T10:00:00.000Z"}
{"type":"assistant","message":{"model":"claude-opus-4-6","role":"assistant","content":[{"type":"text","text":"hello"}]}}
{"type":"system","content":"Set model to \u001b[1mOpus 4.6 (1M context)\u001b[22m"}
{"type":"system","content":"Set effort level to high"}
JSONL
echo "== detect (procStart = stat ticks $ticks)"
"$agent_ps" detect "$pid"
echo "== session"
"$agent_ps" session "$pid"
write_session "$((ticks + 3 * $(getconf CLK_TCK)))"
echo "== session with procStart 3 s off"
"$agent_ps" session "$pid"
