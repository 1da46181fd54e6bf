"""An agent tree model following a real pane: a fake `claude` in a pane
starts a shell-tool shell (its command line holds "shell-snapshots") running
`sleep 60`, sends a PreToolUse and a PostToolUse of an MCP call to another
agent through the built tarnwick-hook, and is then killed. The "agentTree"
driver command shows what the model published at each step."""
import json
import os
import signal
import unittest

from needs import zsh
from twdriver import CLAUDE_SESSION_PRELUDE, App, agent_root
from waits import wait_for

FAKE = r'''#!/usr/bin/env python3
import json, os, subprocess, sys, time
root, hook, sock = os.environ["FAKE_ROOT"], os.environ["FAKE_HOOK"], os.environ["FAKE_SOCK"]
snapshots = f"{root}/shell-snapshots"
os.makedirs(snapshots, exist_ok=True)
open(f"{snapshots}/snapshot-bash.sh", "w").close()
shell = subprocess.Popen(["/bin/bash", "-c", f"source {snapshots}/snapshot-bash.sh && sleep 60; :"])
with open(f"{root}/shell.pid", "w") as f:
    f.write(str(shell.pid))
with open(f"{root}/claude.pid", "w") as f:
    f.write(str(os.getpid()))
print("claude ready", flush=True)
def send(name, **data):
    payload = {"hook_event_name": name, "session_id": "5f0c3a52-6d1e-4b8e-9a51-0c2f4d7e8b10", **data}
    subprocess.run([hook, "--agent", "claude"], input=json.dumps(payload).encode(),
                   env={**os.environ, "TARNWICK_SOCKET": sock})
while True:
    line = sys.stdin.readline()
    if not line:
        break
    cmd = line.strip()
    if cmd == "pre":
        send("PreToolUse", tool_name="mcp__codex__codex", tool_input={"prompt": "review the diff"})
    elif cmd == "post":
        send("PostToolUse", tool_name="mcp__codex__codex", tool_input={"prompt": "review the diff"})
'''

TRANSCRIBING = CLAUDE_SESSION_PRELUDE + r'''
transcript = f"{conf}/projects/-fixture/{sid}.jsonl"
os.makedirs(os.path.dirname(transcript), exist_ok=True)
def append(record):
    with open(transcript, "a") as f:
        f.write(json.dumps({"sessionId": sid, "cwd": os.getcwd(), "timestamp": "2026-12-16T10:00:00Z", **record}) + "\n")
append({"type": "user", "message": {"role": "user", "content": "review my change"}})
print("claude ready", flush=True)
for line in sys.stdin:
    if line.strip() == "call":
        append({"type": "assistant", "message": {"role": "assistant", "content": [
            {"type": "tool_use", "id": "toolu_fixture1", "name": "mcp__codex__codex",
             "input": {"prompt": "review the diff"}}]}})
    elif line.strip() == "q":
        break
'''


def read_pid(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        text = f.read().strip()
    return int(text) if text else None


class AgentTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = agent_root({"claude": FAKE})
        shell = zsh()
        cls.app = App.start(root=root, extra_env={"SHELL": shell})
        cls.hook_tool = cls.app.hook_tool()
        cls.pane = cls.app.first_pane()["id"]
        cls.sock = cls.app.hook_socket()
        cls.root = root

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def tree(self):
        reply = self.app.call("agentTree", id=self.pane)
        self.assertNotIn("error", reply)
        return reply

    def wait_tree(self, ok, what):
        try:
            return wait_for(lambda: (lambda t: t if ok(t) else None)(self.tree()), 20, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; now {json.dumps(self.tree())[:3000]}\n{self.app.log()[-3000:]}") from None

    def test_tree_follows_the_pane(self):
        env = f"FAKE_ROOT={self.root} FAKE_HOOK={self.hook_tool} FAKE_SOCK={self.sock}"
        self.app.call("type", id=self.pane, text=f"{env} PATH={self.root}/bin:$PATH claude --model sonnet\r")
        shell_pid = wait_for(lambda: read_pid(f"{self.root}/shell.pid"), 20, "the tool shell")
        claude_pid = wait_for(lambda: read_pid(f"{self.root}/claude.pid"), 20, "the agent")
        wait_for(lambda: next(p for p in self.app.call("panes")["panes"] if p["id"] == self.pane).get("agent")
                 == "claude", 20, "claude detected")

        tree = self.wait_tree(lambda t: any(c["kind"] == "shell" and c["pid"] == shell_pid for c in t["procs"]),
                              "a shell card for the tool shell")
        self.assertEqual(tree["agentLabel"], "Claude Code")
        self.assertFalse(tree["ended"])

        self.app.call("type", id=self.pane, text="pre\r")
        tree = self.wait_tree(lambda t: any(c["id"].startswith("hook-codex-") for c in t["externalCalls"]),
                              "a hook call card")
        card = next(c for c in tree["externalCalls"] if c["id"].startswith("hook-codex-"))
        self.assertEqual(card["title"], "review the diff")
        self.app.call("type", id=self.pane, text="post\r")
        self.wait_tree(lambda t: any(c["id"] == card["id"] and c.get("endedAt") for c in t["externalCalls"]),
                       "the hook call card ended")

        os.kill(claude_pid, signal.SIGKILL)
        tree = self.wait_tree(lambda t: t["ended"], "the model frozen")
        self.assertEqual(tree["activity"], "ended")
        self.assertTrue(all(c["ended"] for c in tree["procs"]))
        self.assertEqual(self.app.call("agentTree", id=self.pane, close=True), {"closed": True})
        os.kill(shell_pid, signal.SIGKILL)


class TreePaneOverATranscript(unittest.TestCase):
    SID = "7a1e2b3c-4d5e-4f60-8a9b-0c1d2e3f4a5b"

    @classmethod
    def setUpClass(cls):
        cls.root = agent_root({"claude": TRANSCRIBING})
        cls.app = App.start(root=cls.root, extra_env={"SHELL": zsh()})
        cls.pane = cls.app.first_pane()["id"]

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def trees(self):
        return self.app.call("agentTrees").get("trees", [])

    def wait_tree(self, ok, what):
        try:
            return wait_for(lambda: next((t for t in self.trees() if ok(t)), None), 20, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; now {json.dumps(self.trees())[:3000]}\n{self.app.log()[-3000:]}") from None

    def test_the_tree_pane_shows_the_transcripts_call_and_ends(self):
        conf = f"{self.root}/home/.claude"
        self.app.call("type", id=self.pane,
                      text=f"CLAUDE_CONFIG_DIR={conf} FAKE_SID={self.SID} PATH={self.root}/bin:$PATH claude\r")
        wait_for(lambda: next(p for p in self.app.call("panes")["panes"] if p["id"] == self.pane).get("agent")
                 == "claude", 20, "claude detected")
        self.assertEqual(self.app.call("openAgentTree", id=self.pane), {"ok": True, "source": self.pane})
        tree = self.wait_tree(lambda t: t["source"] == self.pane and t["agent"] == "Claude Code", "the tree pane")
        self.assertEqual(tree["badge"], "Live")
        self.assertEqual(tree["externalCalls"], [], "no call before the transcript holds one")

        self.app.call("type", id=self.pane, text="call\r")
        tree = self.wait_tree(lambda t: t["externalCalls"], "the transcript's call card")
        self.assertEqual(tree["externalCalls"], [{"agent": "codex", "title": "review the diff", "running": True}])

        self.app.call("type", id=self.pane, text="q\r")
        tree = self.wait_tree(lambda t: t["ended"], "the tree ended")
        self.assertEqual(tree["badge"], "Ended")
        self.assertEqual(len(self.trees()), 1)


if __name__ == "__main__":
    unittest.main()
