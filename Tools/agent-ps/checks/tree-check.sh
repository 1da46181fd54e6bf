#!/usr/bin/env bash
# A stand-in agent with a pane token runs a shell-tool shell (its command
# holds "shell-snapshots" and evaluates a one-shot claude), which is killed
# between the two scans of "agent-ps tree"; then a setsid child with the pane
# token is orphaned, and a Codex managed daemon beside it.
#   usage: tree-check.sh AGENT_PS
set -euo pipefail
agent_ps=$(realpath "${1:?usage: tree-check.sh AGENT_PS}")
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
python=$(python3 -c 'import sys; print(sys.executable)')
ln -s "$python" "$work/claude"
ln -s "$python" "$work/codex"
printf 'import time\nwhile True: time.sleep(60)\n' > "$work/idle.py"
mkdir -p "$work/shell-snapshots"
: > "$work/shell-snapshots/snapshot-bash.sh"
cat > "$work/agent.py" <<PY
import subprocess, time
subprocess.Popen(["/bin/bash", "-c",
  "source $work/shell-snapshots/snapshot-bash.sh && eval 'claude $work/idle.py -p fix the tests; true' < /dev/null && pwd -P"])
while True: time.sleep(60)
PY
export TARNWICK_PANE_TOKEN=pane-token-check
PATH="$work:$PATH" "$work/claude" "$work/agent.py" &
agent=$!
pids+=("$agent")
sleep 0.5
shell=$(cat "/proc/$agent/task/$agent/children" | awk '{print $1}')
echo "== tree: agent $agent, tool shell $shell killed between the scans"
( sleep 1; pkill -P "$shell" || true; kill "$shell" || true ) &
killer=$!
"$agent_ps" tree "$agent" --shell $$
wait "$killer" || true

echo "== orphans: a setsid child and a Codex managed daemon, both left by their parent"
( setsid sleep 300 & setsid "$work/codex" "$work/idle.py" app-server --managed-daemon & )
sleep 0.3
orphan=$(pgrep -f -x 'sleep 300' -n)
daemon=$(pgrep -f "$work/idle.py app-server" -n)
pids+=("$orphan" "$daemon")
echo "orphan $orphan (parent $(awk '{ sub(/.*\) /, ""); print $2 }' /proc/$orphan/stat)), daemon $daemon"
echo "-- at once (younger than 5 s):"
"$agent_ps" tree "$agent" --shell $$ | python3 -c 'import json,sys; d=json.load(sys.stdin); print(json.dumps(d["orphanProcs"]))'
sleep 4
echo "-- 6 s later:"
"$agent_ps" tree "$agent" --shell $$ | python3 -c 'import json,sys; d=json.load(sys.stdin); print(json.dumps(d["orphanProcs"], indent=1))'
