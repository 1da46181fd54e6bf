#!/usr/bin/env python3
"""tarnwick-assist nl from outside: requests through the fake codex and
claude of Tests/fixtures/local-agents, found by a login shell whose profile
(in a private HOME) puts them on PATH.

usage: nl-check.py TARNWICK_ASSIST LOCAL_AGENTS_FOLDER
"""
import json
import os
import random
import string
import subprocess
import sys
import tempfile
import time

TOOL, AGENTS = sys.argv[1], os.path.realpath(sys.argv[2])
failures = []
rng = random.Random(75)
CODEX_ARGS = ["exec", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral", "--json"]
CLAUDE_ARGS = ["--allowedTools", "Bash", "--output-format", "stream-json", "--verbose"]
MARKER = "あなたはターミナル内アシスタント"
INSTRUCTION_BYTES = 901


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def ok(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


# The login shell of a private HOME: it reads that HOME's profile and nothing
# of the machine's (whose /etc/profile puts the machine's own agents on PATH).
# No system folder is on its PATH either: agents installed for everyone sit in
# /usr/bin or /usr/local/bin.
LOGIN_SHELL = """#!/bin/sh
[ "$1" = -lc ] || exit 64
PATH="$HOME/tools"
. "$HOME/.bash_profile"
eval "$2"
"""


class Home:
    """A private HOME whose login profile puts the named fakes on PATH."""

    def __init__(self, root, tools):
        self.path = tempfile.mkdtemp(dir=root)
        self.agents = os.path.join(self.path, "agents")
        os.makedirs(self.agents)
        self.tools = os.path.join(self.path, "tools")
        os.makedirs(self.tools)
        os.symlink("/bin/sh", os.path.join(self.tools, "sh"))
        for tool in tools:
            os.symlink(os.path.join(AGENTS, tool), os.path.join(self.agents, tool))
        with open(os.path.join(self.path, ".bash_profile"), "w") as f:
            f.write('export PATH="$HOME/agents:$PATH"\n')
        self.shell = os.path.join(self.path, "login-shell")
        with open(self.shell, "w") as f:
            f.write(LOGIN_SHELL)
        os.chmod(self.shell, 0o755)
        self.log = os.path.join(self.path, "agents.jsonl")
        self.state = os.path.join(self.path, "state")

    def env(self, **extra):
        env = {"HOME": self.path, "SHELL": self.shell, "PATH": self.tools, "LANG": "C.UTF-8",
               "XDG_STATE_HOME": self.state, "XDG_CONFIG_HOME": os.path.join(self.path, ".config"),
               "XDG_DATA_HOME": os.path.join(self.path, ".local/share"), "TARNWICK_DEBUG": "1",
               "FAKE_AGENT_LOG": self.log}
        env.update(extra)
        return env

    def runs(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def clear_debug_log(self):
        try:
            os.remove(os.path.join(self.state, "tarnwick", "debug.log"))
        except FileNotFoundError:
            pass

    def debug_log(self):
        try:
            with open(os.path.join(self.state, "tarnwick", "debug.log"), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""


def nl(home, query, *options, env=None, on_line=None):
    """Runs `nl`; gives (states with repeats collapsed, final object, seconds)."""
    started = time.monotonic()
    proc = subprocess.Popen([TOOL, "nl", *options, query], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=home.env(**(env or {})), text=True, encoding="utf-8")
    states, final = [], None
    for line in proc.stdout:
        obj = json.loads(line)
        if "state" in obj:
            if not states or states[-1] != obj["state"]:
                states.append(obj["state"])
            if on_line:
                on_line(obj["state"])
        else:
            final = obj
    proc.wait(timeout=120)
    if proc.returncode != 0:
        failures.append(f"nl {query!r} exited {proc.returncode}: {proc.stderr.read()}")
    return states, final, time.monotonic() - started


def command(text):
    return {"kind": "command", "text": text}


with tempfile.TemporaryDirectory() as root:
    both = Home(root, ["codex", "claude"])
    only_claude = Home(root, ["claude"])
    neither = Home(root, [])
    work = os.path.realpath(tempfile.mkdtemp(dir=root))

    # Which backend "auto" picks, and that it finds them through the login shell.
    for home, name, want in [(both, "codex", "true"), (both, "claude", "true"), (only_claude, "codex", "false"),
                             (neither, "claude", "false"), (both, "codex;id", "false")]:
        got = subprocess.run([TOOL, "nl-available", name], capture_output=True, text=True, env=home.env(),
                             timeout=60).stdout.strip()
        check(f"nl-available {name}", got, want)
    states, final, _ = nl(neither, "list the listening ports")
    check("neither: cloud", final, {"backend": "cloud", "result": None})
    check("neither: nothing ran", neither.runs(), [])

    # Codex: its arguments, folder, PATH and masked prompt; the states of a
    # command execution followed by the reply.
    bearer = "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(30))
    query = f"how much disk is free here (Authorization: Bearer {bearer})"
    states, final, _ = nl(both, query, "--cwd", work)
    check("codex: backend and reply", final, {"backend": "codex", "result": command("df -h .")})
    check("codex: states", states, ["thinking", "running", "thinking"])
    run = both.runs()[-1]
    check("codex: arguments", run["args"][:-1], CODEX_ARGS)
    check("codex: folder", run["cwd"], work)
    ok("codex: PATH", run["path"].startswith(f"/usr/local/bin:{both.agents}:"), run["path"])
    ok("codex: no Homebrew", "/opt/homebrew" not in run["path"], run["path"])
    prompt = run["prompt"]
    ok("codex: prompt", prompt.startswith(MARKER) and prompt.endswith(
        "ユーザー依頼: how much disk is free here (Authorization: Bearer ⟨token⟩)"), prompt[-120:])
    check("codex: instruction bytes", len(prompt.encode()) - len(query.replace(bearer, "⟨token⟩").encode()),
          INSTRUCTION_BYTES)
    ok("codex: no credential", bearer not in prompt)
    nl(both, "free disk", "--backend", "codex")
    check("codex: home folder without --cwd", both.runs()[-1]["cwd"], os.path.realpath(both.path))
    states, final, _ = nl(both, "free disk", "--backend", "codex", env={"FAKE_CODEX_SHAPE": "msg"})
    check("codex: msg events", final, {"backend": "codex", "result": command("df -h .")})

    # Replies that must not be offered, and a caution command that may.
    token = "".join(rng.choice(string.ascii_letters + string.digits + "+/") for _ in range(40))
    replies = [
        ('{"kind":"command","text":"rm -rf ~"}', None),
        ('{"kind":"command","text":"echo ' + "x" * 508 + '"}', None),
        ('{"kind":"command","text":"ls\\npwd"}', None),
        ('{"kind":"command","text":"export KEY=' + token + '"}', None),
        ('{"kind":"answer","text":"a"} {"kind":"answer","text":"b"}', None),
        ('{"kind":"answer"}', None),
        ('{"kind":"command","text":"git checkout main"}', command("git checkout main")),
    ]
    for reply, want in replies:
        _, final, _ = nl(both, "a request", "--backend", "codex", env={"FAKE_AGENT_REPLY": reply})
        check(f"refusal {reply[:40]}", final, {"backend": "codex", "result": want})

    # Claude: arguments, a fenced answer cut to 400 characters, and only its
    # own fresh transcript removed.
    project = os.path.join(only_claude.path, ".claude", "projects", work.replace("/", "-").replace(".", "-"))
    os.makedirs(project)
    later = time.time() + 3600

    def keep(name, text, mtime):
        path = os.path.join(project, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.utime(path, (mtime, mtime))
        return path

    kept = [keep("older.jsonl", MARKER, time.time() - 3600), keep("large.jsonl", MARKER + "x" * 300 * 1024, later),
            keep("other.jsonl", "a session of the user's own", later)]
    answer = "".join(rng.choice(string.ascii_letters) for _ in range(500))
    fenced = '```json\n{"kind":"answer","text":"' + answer + '"}\n```'
    states, final, _ = nl(only_claude, "what is using memory", "--cwd", work, env={"FAKE_AGENT_REPLY": fenced})
    check("claude: backend and answer", final,
          {"backend": "claude", "result": {"kind": "answer", "text": answer[:400]}})
    check("claude: states", states, ["thinking", "running", "thinking"])
    run = only_claude.runs()[-1]
    check("claude: arguments", [run["args"][0]] + run["args"][2:], ["-p"] + CLAUDE_ARGS)
    ok("claude: prompt", run["prompt"].startswith(MARKER) and run["prompt"].endswith("what is using memory"))
    ok("claude: own transcript removed", not os.path.exists(run["transcript"]), run["transcript"])
    ok("claude: removal logged",
       "aiInvoke: claude transcript 削除 " + os.path.basename(run["transcript"]) in only_claude.debug_log())
    for path in kept:
        ok("claude: kept " + os.path.basename(path), os.path.exists(path))
    _, final, _ = nl(only_claude, "x", env={"FAKE_CLAUDE_EMPTY_RESULT": "1"})
    check("claude: empty result reads the raw output", final,
          {"backend": "claude", "result": {"kind": "answer", "text": "read from the raw output"}})
    ok("claude: home folder transcript removed", not os.path.exists(only_claude.runs()[-1]["transcript"]))

    # A silent agent reads "stalled", then its phase again on the next event.
    gate = os.path.join(root, "gate")

    def open_gate(state):
        if state == "stalled":
            open(gate, "w").close()

    states, final, _ = nl(both, "x", "--backend", "codex", "--stall-s", "1", env={"FAKE_AGENT_GATE": gate},
                          on_line=open_gate)
    check("stall: states", states, ["thinking", "stalled", "thinking", "running", "thinking"])
    check("stall: reply", final, {"backend": "codex", "result": command("df -h .")})

    # The time limit, a cancel and a failing agent give no result.
    for name, options, env, log_line in [
        ("limit", ["--limit-s", "2"], {"FAKE_AGENT_SLEEP": "60"}, "aiInvoke: local exit="),
        ("cancel", ["--cancel-after-s", "1"], {"FAKE_AGENT_SLEEP": "60"}, "aiInvoke: local exit="),
        ("exit status", [], {"FAKE_AGENT_EXIT": "3"}, "aiInvoke: local exit=3"),
    ]:
        both.clear_debug_log()
        _, final, seconds = nl(both, "x", "--backend", "codex", *options, env=env)
        check(f"{name}: no result", final, {"backend": "codex", "result": None})
        ok(f"{name}: ended before the agent's sleep", seconds < 30, f"{seconds:.1f}s")
        ok(f"{name}: logged", log_line in both.debug_log(), both.debug_log()[-300:])
        pid = both.runs()[-1]["pid"]
        ok(f"{name}: child gone", not os.path.exists(f"/proc/{pid}"), str(pid))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("nl outside check: all passed")
