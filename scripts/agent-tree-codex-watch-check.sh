#!/bin/bash
# End-to-end check of `tarnwick-activity watch --kind codex|gemini` over a
# fixture home, with the real hook tool driving a headless Claude's card.
# Takes about 25 s. Usage: scripts/agent-tree-codex-watch-check.sh [BUILD_DIR]
set -u
BIN=$(cd "${1:-build}" && pwd)
W=$(mktemp -d /tmp/tree-codex.XXXXXX)
sleep 600 & AGENT=$!
trap 'kill $AGENT 2>/dev/null; rm -rf "$W"' EXIT
H=$W/home
CWD="$W/it's here"
mkdir -p "$CWD" $H/.codex/sessions
R=$H/.codex/sessions/rollout-main.jsonl
C=$H/.codex/sessions/rollout-child.jsonl
now() { date -u +%Y-%m-%dT%H:%M:%S.%3NZ; }
T=$(now)
PROMPT="Review the parser please"
python3 - "$R" "$C" "$T" "$PROMPT" <<'PY'
import json, sys
r, c, t, prompt = sys.argv[1:]
code = 'const r = await tools.mcp__claude__claude({prompt: %s, model: "opus"});' % json.dumps(prompt)
with open(r, "w") as f:
    f.write(json.dumps({"timestamp": t, "type": "event_msg", "payload": {"type": "user_message", "message": "check it"}}) + "\n")
    f.write(json.dumps({"timestamp": t, "type": "response_item", "payload": {"type": "custom_tool_call", "name": "exec", "call_id": "call-1", "input": code}}) + "\n")
with open(c, "w") as f:
    f.write(json.dumps({"timestamp": t, "type": "event_msg", "payload": {"type": "task_started"}}) + "\n")
PY
# The state database as Codex leaves it when not running: no "-shm".
python3 - "$H/.codex/state_5.sqlite" "$CWD" "$R" "$C" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""CREATE TABLE threads (id TEXT, rollout_path TEXT, name TEXT, tokens_used INTEGER, cwd TEXT,
  source TEXT, recency_at INTEGER, agent_nickname TEXT, first_user_message TEXT, title TEXT, created_at INTEGER,
  model TEXT, agent_role TEXT, agent_path TEXT);
CREATE TABLE thread_spawn_edges (parent_thread_id TEXT, child_thread_id TEXT, status TEXT);""")
db.execute("INSERT INTO threads VALUES ('main-thread',?,'Parser work',10,?,'cli',100,NULL,NULL,NULL,100,NULL,NULL,NULL)", (sys.argv[3], sys.argv[2]))
db.execute("INSERT INTO threads VALUES ('child-thread',?,'',3,?,'cli',50,'scout','look around',NULL,110,'gpt-5','explorer',NULL)", (sys.argv[4], sys.argv[2]))
db.execute("INSERT INTO thread_spawn_edges VALUES ('main-thread','child-thread','open')")
db.commit()
PY
$BIN/Tools/tarnwick-activity/tarnwick-activity watch --home $H --kind codex --pid $AGENT --cwd "$CWD" \
  --log-target main --hook-socket $W/hook.sock --for 14 > $W/codex.jsonl 2> $W/codex-err.txt &
WATCH=$!
sleep 4
SID=0123abcd-4567-89ab-cdef-0123456789ab
hook() { echo "$1" | env -u TARNWICK_PANE_TOKEN TARNWICK_SOCKET=$W/hook.sock setsid $BIN/Sources/TarnwickHook/tarnwick-hook < /dev/stdin; }
hook "{\"hook_event_name\":\"UserPromptSubmit\",\"session_id\":\"$SID\",\"cwd\":\"/tmp\",\"prompt\":\"$PROMPT\"}"
sleep 1.5
hook "{\"hook_event_name\":\"PreToolUse\",\"session_id\":\"$SID\",\"cwd\":\"/tmp\",\"tool_name\":\"Grep\",\"tool_input\":{}}"
sleep 1.5
hook "{\"hook_event_name\":\"Stop\",\"session_id\":\"$SID\",\"cwd\":\"/tmp\"}"
sleep 1.5
echo "{\"timestamp\":\"$(now)\",\"type\":\"response_item\",\"payload\":{\"type\":\"custom_tool_call_output\",\"call_id\":\"call-1\",\"output\":\"{\\\"content\\\":\\\"Looks fine.\\\",\\\"sessionId\\\":\\\"$SID\\\"}\"}}" >> $R
wait $WATCH; echo "codex watch rc=$?"

# Gemini: a pane in /w/app/src with registry keys /w and /w/app.
mkdir -p $H/.gemini/tmp/app/chats $H/.gemini/tmp/w/chats
echo '{"projects":{"/w":"w","/w/app":"app"}}' > $H/.gemini/projects.json
echo '{"type":"gemini","content":[{"text":"wrong project"}]}' > $H/.gemini/tmp/w/chats/s.jsonl
echo '{"type":"gemini","content":[{"text":"older chat"}]}' > $H/.gemini/tmp/app/chats/old.jsonl
touch -d '1 hour ago' $H/.gemini/tmp/app/chats/old.jsonl
echo "{\"type\":\"gemini\",\"timestamp\":\"$(now)\",\"content\":[{\"text\":\"alpha\"},{\"text\":\"beta\"}]}" > $H/.gemini/tmp/app/chats/new.jsonl
$BIN/Tools/tarnwick-activity/tarnwick-activity watch --home $H --kind gemini --pid $AGENT --cwd /w/app/src \
  --log-target main --for 4 > $W/gemini.jsonl 2> $W/gemini-err.txt
echo "gemini watch rc=$?"

python3 - "$W/codex.jsonl" "$W/gemini.jsonl" "$SID" <<'PY'
import json, sys
codex = [json.loads(l) for l in open(sys.argv[1])]
gemini = [json.loads(l) for l in open(sys.argv[2])]
sid = sys.argv[3]
fails = []
def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok: fails.append(what)
check("the thread's name", any(l["sessionName"] == "Parser work" for l in codex))
check("the running child", any(s["id"] == "child-thread" and s["running"] for l in codex for s in l["subagents"]))
check("log rows of the main rollout", any(r["text"] == "\u25b7 check it" for l in codex for r in l["logRows"]))
check("codexRead after the first read", any(l["codexRead"].get("offset", 0) > 0 for l in codex))
cards = [c for l in codex for c in l["externalCalls"] if c["id"] == "codex-claude-call-1"]
check("the rollout's Claude call is a card", bool(cards) and cards[0]["title"] == "Review the parser please")
check("the headless Claude's prompt binds it", any(c["threadId"] == sid for c in cards))
check("its PreToolUse shows the tool", any(c["activity"] == "Grep" for c in cards))
check("Stop ends it", any(c["endedAt"] and c["confirmedEnd"] and c["activity"] is None for c in cards))
check("the rollout's output sets the reply", any(c["reply"] == "Looks fine." for c in cards))
check("gemini: the newest chat of the longest project", any([r["text"] for r in l["logRows"]] == ["alpha beta"] for l in gemini))
sys.exit(1 if fails else 0)
PY
