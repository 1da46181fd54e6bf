#!/bin/bash
# End-to-end check of `tarnwick-activity watch` with the real hook tool: a
# fixture home, a stand-in agent process, lines appended to its transcript
# and hook lines sent by tarnwick-hook. Takes about 20 s.
# Usage: scripts/agent-tree-watch-check.sh [BUILD_DIR]
set -u
BIN=$(cd "${1:-build}" && pwd)
W=$(mktemp -d /tmp/tree-watch.XXXXXX)
trap 'rm -rf "$W"' EXIT
mkdir -p $W/home/.claude/projects/-work/s1/subagents
S=$W/home/.claude/projects/-work/s1
now() { date -u +%Y-%m-%dT%H:%M:%S.%3NZ; }
T=$(now)
# History: a Bash call and an MCP call already in the transcript.
cat > $S.jsonl <<J
{"type":"assistant","timestamp":"$T","message":{"content":[{"type":"tool_use","name":"Bash","id":"old-bash","input":{"command":"ls"}}]}}
{"type":"assistant","timestamp":"$T","message":{"content":[{"type":"tool_use","name":"mcp__codex__codex","id":"old-mcp","input":{"prompt":"old"}}]}}
J
sleep 600 & AGENT=$!
trap 'kill $AGENT 2>/dev/null; rm -rf "$W"' EXIT
$BIN/Tools/tarnwick-activity/tarnwick-activity watch --home $W/home --kind claude --pid $AGENT --cwd /work \
  --session-dir $S --hook-socket $W/hook.sock --for 17 > $W/out.jsonl 2> $W/err.txt &
WATCH=$!
sleep 2.5
T=$(now)
cat >> $S.jsonl <<J
{"type":"assistant","timestamp":"$T","message":{"content":[{"type":"tool_use","name":"mcp__codex__codex","id":"toolu_new","input":{"prompt":"\nReview the parser\nand report","model":"gpt-5"}}]}}
{"type":"user","timestamp":"$T","message":{"content":"<teammate-message teammate_id=\"lead\">please look at PR 12</teammate-message>"}}
J
sleep 2.5
T=$(now)
echo "{\"type\":\"user\",\"timestamp\":\"$T\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"toolu_new\",\"content\":[{\"type\":\"text\",\"text\":\"All good.\"}]}]}}" >> $S.jsonl
echo '{"agentType":"general-purpose","description":"scan"}' > $S/subagents/agent-a1.meta.json
echo "{\"type\":\"assistant\",\"timestamp\":\"$T\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"name\":\"Grep\",\"id\":\"g1\",\"input\":{}}]}}" > $S/subagents/agent-a1.jsonl
sleep 2.5
echo "{\"type\":\"assistant\",\"timestamp\":\"$(now)\",\"message\":{\"stop_reason\":\"end_turn\",\"content\":[{\"type\":\"text\",\"text\":\"found\"}]}}" >> $S/subagents/agent-a1.jsonl
sleep 2.5
# The real hook tool, fed a Claude PreToolUse payload for a Gemini MCP tool.
echo '{"hook_event_name":"PreToolUse","session_id":"s1","cwd":"/work","tool_name":"mcp__gemini__ask","tool_input":{"prompt":"Second opinion\non the design"}}' \
  | TARNWICK_SOCKET=$W/hook.sock $BIN/Sources/TarnwickHook/tarnwick-hook; echo "hook rc=$?"
sleep 1.5
echo '{"hook_event_name":"PostToolUse","session_id":"s1","cwd":"/work","tool_name":"mcp__gemini__ask","tool_input":{"prompt":"x"},"tool_response":"ok"}' \
  | TARNWICK_SOCKET=$W/hook.sock $BIN/Sources/TarnwickHook/tarnwick-hook; echo "hook rc=$?"
# An open call when the agent goes: the freeze ends it.
echo '{"hook_event_name":"PreToolUse","session_id":"s1","cwd":"/work","tool_name":"mcp__codex__codex","tool_input":{"prompt":"left open"}}' \
  | TARNWICK_SOCKET=$W/hook.sock $BIN/Sources/TarnwickHook/tarnwick-hook
sleep 1
kill $AGENT
wait $WATCH; echo "watch rc=$?"
python3 - "$W/out.jsonl" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
fails = []
def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok: fails.append(what)
ids = {c["id"] for l in lines for c in l["externalCalls"]}
check("history holds no card", "old-mcp" not in ids and all(not l["procs"] for l in lines))
new = [c for l in lines for c in l["externalCalls"] if c["id"] == "toolu_new"]
check("MCP call opens an ext card titled by its prompt", bool(new) and new[0]["title"] == "Review the parser"
      and new[0]["endedAt"] is None)
check("tool_result ends it with the reply", any(c["reply"] == "All good." and c["endedAt"] for c in new))
check("teammate message makes a peer", any(p["id"] == "lead" for l in lines for p in l["peerSessions"]))
subs = [s for l in lines for s in l["subagents"] if s["id"] == "agent-a1"]
check("sub-agent in a tool call runs with phase running", any(s["running"] and s["phase"] == "running" for s in subs))
check("sub-agent done after end_turn", bool(subs) and not subs[-1]["running"] and subs[-1]["endedAt"])
hooks = [c for l in lines for c in l["externalCalls"] if c["id"].startswith("hook-gemini-")]
check("hook tool opens a hook-gemini card", any(c["endedAt"] is None and c["title"] == "Second opinion" for c in hooks))
check("its PostToolUse ends it", any(c["endedAt"] for c in hooks))
last = lines[-1]
check("agent gone freezes the tree", last["ended"] and last["activity"] == "ended"
      and all(c["endedAt"] for c in last["externalCalls"]))
sys.exit(1 if fails else 0)
PY
