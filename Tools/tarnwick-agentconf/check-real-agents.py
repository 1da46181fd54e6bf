#!/usr/bin/env python3
"""Runs tarnwick-agentconf against a throw-away HOME and asks the real agent
CLIs what they make of the files it wrote.

    check-real-agents.py AGENTCONF HOOK_TOOL CLI_BIN_DIR

AGENTCONF is the built tarnwick-agentconf, HOOK_TOOL the built tarnwick-hook,
CLI_BIN_DIR a folder holding the `codex` and `gemini` programs (for example
node_modules/.bin of an npm install of @openai/codex and @google/gemini-cli).
No login is needed. Prints one line per check and exits 1 if any failed.
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

AGENTCONF, HOOK_TOOL, CLI_BIN = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else "  " + str(detail)))
    if not ok:
        failures.append(name)


def agentconf(home, *args, expect_ok=True):
    env = dict(os.environ, HOME=home)
    for var in ("CLAUDE_CONFIG_DIR", "CODEX_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
        env.pop(var, None)
    r = subprocess.run([AGENTCONF, "--settings", os.path.join(home, "settings.ini"), "--hook", HOOK, *args],
                       env=env, capture_output=True, text=True)
    if expect_ok and r.returncode != 0:
        check("agentconf " + " ".join(args), False, r.stdout + r.stderr)
    return json.loads(r.stdout) if r.stdout.strip() else {}


def snapshot(root):
    out = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ("sessions", "log", "tmp")]
        for f in files:
            p = os.path.join(folder, f)
            if f.endswith((".sqlite", "-wal", "-shm")) or f == "settings.ini" or os.path.islink(p) and not os.path.exists(p):
                continue
            st = os.stat(p)
            with open(p, "rb") as fh:
                out[p] = (fh.read(), st.st_mtime_ns, stat.S_IMODE(st.st_mode))
    return out


home = tempfile.mkdtemp(prefix="agentconf-home-")
os.makedirs(os.path.join(home, "dotfiles"))
for d in (".claude", ".codex", ".gemini"):
    os.makedirs(os.path.join(home, d))

# The hook tool under a folder whose name the shell would otherwise expand.
weird = os.path.join(home, "app $HOME `id` \"q\" it's \\ dir")
os.makedirs(weird)
HOOK = os.path.join(weird, "tarnwick-hook")
marker = os.path.join(home, "hook-started")
with open(HOOK, "w") as f:
    f.write("#!/bin/sh\n: > '%s'\nexec '%s' \"$@\"\n" % (marker, HOOK_TOOL))
os.chmod(HOOK, 0o755)

claude_original = {
    "env": {"ANTHROPIC_API_KEY": "sk-not-a-real-one"},
    "permissions": {"allow": ["Bash(ls:*)"]},
    "hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "echo user-hook"}]}]},
}
dot = os.path.join(home, "dotfiles", "claude-settings.json")
with open(dot, "w") as f:
    json.dump(claude_original, f, indent=2)
os.chmod(dot, 0o640)
os.symlink("../dotfiles/claude-settings.json", os.path.join(home, ".claude", "settings.json"))
toml_original = b'# my codex config\nmodel = "gpt-5"\n\n[projects."/tmp/x"]\n# trusted by me\ntrust_level = "trusted"\n'
with open(os.path.join(home, ".codex", "config.toml"), "wb") as f:
    f.write(toml_original)

# Connect, connect again, disconnect.
for agent in ("claude", "codex", "gemini"):
    check("connect " + agent, agentconf(home, "hooks", "connect", agent).get("connected") is True)
claude = json.load(open(dot))
check("claude keys keep their order", list(claude) == ["env", "permissions", "hooks"], list(claude))
check("user's PreToolUse entry stays first", claude["hooks"]["PreToolUse"][0] == claude_original["hooks"]["PreToolUse"][0])
check("settings.json is still a link", os.path.islink(os.path.join(home, ".claude", "settings.json")))
check("mode 0640 kept", stat.S_IMODE(os.stat(dot).st_mode) == 0o640, oct(os.stat(dot).st_mode))
before = snapshot(home)
time.sleep(0.05)
for agent in ("claude", "codex", "gemini"):
    agentconf(home, "hooks", "connect", agent)
check("second connect changes no byte or mtime", snapshot(home) == before)
command = claude["hooks"]["Stop"][0]["hooks"][0]["command"]
subprocess.run(["sh", "-c", command], input=b"{}", env=dict(os.environ, TARNWICK_HOOK_DISABLE="1"))
check("command read back, run by sh -c, starts the hook file", os.path.exists(marker), command)

for agent in ("claude", "codex", "gemini"):
    agentconf(home, "hooks", "disconnect", agent)
check("disconnect: Claude JSON equal to the original", json.load(open(dot)) == claude_original)
check("disconnect: config.toml byte-equal", open(os.path.join(home, ".codex", "config.toml"), "rb").read() == toml_original)
check("disconnect: link and mode stay", os.path.islink(os.path.join(home, ".claude", "settings.json"))
      and stat.S_IMODE(os.stat(dot).st_mode) == 0o640)

for agent in ("claude", "codex", "gemini"):
    agentconf(home, "hooks", "connect", agent)
agentconf(home, "codex-tui", "on")
g = agentconf(home, "guidance", "sync", "--on", "--cli", HOOK_TOOL)
check("guidance sync installed the tool", bool(g.get("cli")), g)


def app_server(*requests):
    env = dict(os.environ, HOME=home)
    env.pop("CODEX_HOME", None)
    lines = [{"method": "initialize", "id": 0, "params": {"clientInfo": {"name": "check", "version": "1"}}},
             {"method": "initialized"}]
    lines += [{"method": m, "id": i + 1, "params": p} for i, (m, p) in enumerate(requests)]
    p = subprocess.Popen([os.path.join(CLI_BIN, "codex"), "app-server"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=home, text=True)
    for l in lines:
        p.stdin.write(json.dumps(l) + "\n")
    p.stdin.flush()
    answers, deadline = {}, time.time() + 30
    while len(answers) < len(requests) and time.time() < deadline:
        line = p.stdout.readline()
        if not line:
            break
        m = json.loads(line)
        if m.get("id") in range(1, len(requests) + 1):
            answers[m["id"]] = m
    p.kill()
    return [answers.get(i + 1, {}) for i in range(len(requests))]


hooks_list, config_read = app_server(("hooks/list", {}), ("config/read", {}))
data = hooks_list.get("result", {}).get("data", [])
hooks = [h for d in data for h in d.get("hooks", [])]
events = sorted({h["eventName"] for h in hooks})
check("codex hooks/list: our 8 events", len(events) == 8 and all("tarnwick-hook" in h["command"] for h in hooks), events)
end = [h for h in hooks if h["eventName"] == "sessionEnd"]
check("codex hooks/list: SessionEnd timeoutSec 3", [h["timeoutSec"] for h in end] == [3], end)
check("codex hooks/list: no warnings or errors", all(not d.get("warnings") and not d.get("errors") for d in data), data)
check("codex hooks/list: new hooks untrusted until reviewed", {h.get("trustStatus") for h in hooks} == {"untrusted"})
cfg = config_read.get("result", {}).get("config", {})
check("codex config/read: notify", cfg.get("notify") == [HOOK, "--codex-notify"], cfg.get("notify"))
check("codex config/read: tui.alternate_screen never", (cfg.get("tui") or {}).get("alternate_screen") == "never")
check("codex config/read: mcp_servers.tarnwick.args",
      ((cfg.get("mcp_servers") or {}).get("tarnwick") or {}).get("args") == ["mcp"], cfg.get("mcp_servers"))

env = dict(os.environ, HOME=home)
r = subprocess.run([os.path.join(CLI_BIN, "gemini"), "mcp", "list"], env=env, cwd=home, capture_output=True,
                   text=True, timeout=120)
check("gemini mcp list names tarnwick", "tarnwick" in r.stdout + r.stderr, r.stdout + r.stderr)

# Model routing.
r = agentconf(home, "routing", "apply", "balanced")
written = [p for p in (".claude/agents/executor.md", ".claude/agents/scout.md", ".claude/CLAUDE.md",
                       ".codex/light.config.toml", ".codex/deep.config.toml") if os.path.exists(os.path.join(home, p))]
check("routing apply balanced writes five files", len(written) == 5, written)
scout = os.path.join(home, ".claude/agents/scout.md")
with open(scout, "a") as f:
    f.write("\nmy own line\n")
hand = open(scout).read()
agentconf(home, "routing", "apply", "saver")
agentconf(home, "routing", "revert")
check("hand-edited scout.md survives apply saver and revert", open(scout).read() == hand)
check("revert removes the rest", not os.path.exists(os.path.join(home, ".claude/agents/executor.md")))

# The tool's installation.
bin_dir = os.path.join(home, ".local/share/tarnwick/cli/bin")
agentconf(home, "cli-install", HOOK_TOOL)
agentconf(home, "cli-install", HOOK_TOOL)
names = sorted(os.listdir(bin_dir))
copies = [n for n in names if n.startswith("tarnwick-")]
check("cli-install twice: one copy and the link", len(copies) == 1 and names == sorted(["tarnwick"] + copies), names)
check("cli-install: link points at the copy", os.readlink(os.path.join(bin_dir, "tarnwick")) == os.path.join(bin_dir, copies[0]))
check("cli-install: folder 0700, copy 0755", stat.S_IMODE(os.stat(bin_dir).st_mode) == 0o700
      and stat.S_IMODE(os.stat(os.path.join(bin_dir, copies[0])).st_mode) == 0o755)

if failures:
    print("%d failed; home kept at %s" % (len(failures), home))
    sys.exit(1)
shutil.rmtree(home)
print("all passed")
