"""The agent in a pane: detection, hook events routed by terminal, the
activity and reason a pane presents, the done flash, failures, and a tab
rename typed into the agent. A fake `claude` (and `codex`) run in a split
pane that nobody focuses; they read commands from a FIFO, set titles, print
and send hook payloads through the built tarnwick-hook."""
import json
import os
import shutil
import time
import unittest

from needs import zsh
from twdriver import App, agent_root
from waits import wait_for

FAKE = r'''#!/usr/bin/env python3
import json, os, subprocess, sys
fifo, hook, sock = os.environ["FAKE_FIFO"], os.environ["FAKE_HOOK"], os.environ["FAKE_SOCK"]
agent = os.path.basename(sys.argv[0])
if os.environ.get("FAKE_SESSION"):
    d = os.path.expanduser("~/.claude/sessions")
    os.makedirs(d, exist_ok=True)
    with open(f"{d}/{os.getpid()}.json", "w") as f:
        json.dump({"sessionId": "5f0c3a52-6d1e-4b8e-9a51-0c2f4d7e8b10", "cwd": os.getcwd()}, f)
received = open(os.environ["FAKE_INPUT"], "ab", buffering=0)
import select, termios, time, tty
tty.setcbreak(sys.stdin.fileno())
time.sleep(0.4)
# Bracketed paste on, as the real agents run: text typed on the user's behalf
# arrives as a paste.
sys.stdout.write("\x1b[?2004h")
print(f"{agent} ready", flush=True)  # output makes the pane look at its foreground
fd = os.open(fifo, os.O_RDWR)  # a writer of its own: no end of file between commands
buf = b""
while True:
    ready, _, _ = select.select([fd, sys.stdin.fileno()], [], [], 0.05)
    if sys.stdin.fileno() in ready:
        received.write(os.read(sys.stdin.fileno(), 4096))
    if fd not in ready:
        continue
    chunk = os.read(fd, 65536)
    if not chunk:
        os.close(fd)
        fd = os.open(fifo, os.O_RDWR)  # a writer of its own: no end of file between commands
        continue
    buf += chunk
    while b"\n" in buf:
        line, buf = buf.split(b"\n", 1)
        cmd, _, arg = line.decode().partition(" ")
        if cmd == "title":
            sys.stdout.write(f"\x1b]0;{arg}\x07")
            sys.stdout.flush()
        elif cmd == "print":
            print(arg, flush=True)
        elif cmd == "hook":
            subprocess.run([hook, "--agent", agent], input=arg.encode(), env={**os.environ, "TARNWICK_SOCKET": sock})
        elif cmd == "exit":
            sys.exit(0)
'''


class AgentStatus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = agent_root({"claude": FAKE, "codex": FAKE})
        cls.received = f"{root}/received"
        shell = zsh()
        cls.app = App.start(root=root, extra_env={"SHELL": shell})
        cls.hook_tool = cls.app.hook_tool()
        cls.first = cls.app.first_pane()["id"]
        cls.sock = cls.app.hook_socket()
        cls.root = root

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def setUp(self):
        # Each test its own pane and command line to its fake, so that one
        # runs alone as in any order, and a fake left by a failure stays put.
        self.fifo = f"{self.root}/{self._testMethodName}.fifo"
        os.mkfifo(self.fifo)
        self.pane = self.app.call("split", id=self.first)["id"]
        self.fake_panes = set()
        self.addCleanup(self.close_pane, self.pane)
        self.addCleanup(self.end_fake)

    def close_pane(self, pane):
        # The shell's exit closes its pane and gives the first its room back.
        self.app.call("type", id=pane, text="exit\r")
        wait_for(lambda: all(p["id"] != pane for p in self.app.call("panes")["panes"]), 30, "the pane closed")

    def end_fake(self):
        # Without a reader (no fake, or it has ended) there is nobody to tell.
        try:
            fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return
        with os.fdopen(fd, "w") as f:
            f.write("exit\n")
        # A pane whose agent still runs would not close without asking.
        for pane in self.fake_panes:
            self.wait_state(pane=pane, agent=None)

    def pane_state(self, pane=None):
        return next(p for p in self.app.call("panes")["panes"] if p["id"] == (pane or self.pane))

    def wait_state(self, pane=None, **want):
        def ok():
            p = self.pane_state(pane)
            return p if all(p.get(k) == v for k, v in want.items()) else None
        try:
            return wait_for(ok, 15, f"pane state {want}")
        except AssertionError as e:
            raise AssertionError(f"{e}; now {self.pane_state(pane)}\n{self.app.log()[-3000:]}") from None

    def send(self, line, fifo=None):
        with open(fifo or self.fifo, "w") as f:
            f.write(line + "\n")

    def hook(self, name, **data):
        payload = {"hook_event_name": name, "session_id": "5f0c3a52-6d1e-4b8e-9a51-0c2f4d7e8b10", **data}
        self.send("hook " + json.dumps(payload))

    def start_fake(self, command, session=False, pane=None, fifo=None):
        env = (f"FAKE_FIFO={fifo or self.fifo} FAKE_HOOK={self.hook_tool} FAKE_SOCK={self.sock} "
               f"FAKE_INPUT={self.received} " + ("FAKE_SESSION=1 " if session else ""))
        self.fake_panes.add(pane or self.pane)
        self.app.call("type", id=pane or self.pane, text=f"{env}PATH={self.root}/bin:$PATH {command}\r")

    def test_claude_turn(self):
        self.wait_state(closeAsks=False)  # a shell at its prompt
        self.start_fake("claude --model sonnet", session=True)
        self.wait_state(agent="claude")
        self.send("title ⠋ Working")
        self.wait_state(activity="running", reason="title.busy", closeAsks=True)
        self.send("title ✳ Claude")
        # An idle title also ends the event verdict; an agent idle at its prompt closes without asking.
        self.wait_state(activity="logo", reason="event.waiting", closeAsks=False)
        self.hook("UserPromptSubmit", prompt="hi")
        self.wait_state(activity="thinking", reason="hook.thinking", closeAsks=True)
        self.hook("PreToolUse", tool_name="Bash", tool_input={"command": "ls"})
        self.wait_state(activity="running", reason="hook.tool")
        rev = self.pane_state()["revision"]
        self.hook("PermissionRequest", tool_name="Bash", tool_input={"command": "ls"})
        self.wait_state(activity="approval", reason="hook.permission")
        self.hook("PostToolUse", tool_name="Bash")
        self.wait_state(activity="running")
        time.sleep(1.2)  # room for a publish that must not happen
        self.assertEqual(self.pane_state()["revision"], rev + 2)
        self.hook("Stop")
        self.wait_state(activity="done", reason="done-flash")
        self.wait_state(activity="logo")
        self.hook("Notification", message="Claude needs your permission to use Bash")
        self.wait_state(activity="approval")
        self.hook("UserPromptSubmit", prompt="more")
        self.wait_state(activity="thinking")
        # The sidebar row's summary names the model.
        self.assertIn("sonnet", json.dumps(self.app.call("sidebar")))
        self.app.wait_log("presentation: pane=" + self.pane + " activity=thinking")
        # Under X, AGENT_STATUS_SHOT=FILE.png keeps a picture of the header icon.
        shot = os.environ.get("AGENT_STATUS_SHOT")
        if shot and os.environ.get("DISPLAY") and shutil.which("import"):
            import subprocess
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)

    def test_foreign_tty(self):
        line = json.dumps({"v": 1, "event": "Stop", "agent": "claude", "sessionId": "x", "tty": "/dev/pts/999",
                           "ts": time.time()})
        import socket
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.sock)
            s.sendall(line.encode() + b"\n")
        self.app.wait_log("hook: unroutable claude Stop tty=/dev/pts/999", 15)
        self.app.wait_log("hook: foreign tty claude Stop tty=/dev/pts/999")

    def test_rename_types_into_claude(self):
        # The tab's first pane carries the session the tab's name goes to.
        self.start_fake("claude", session=True, pane=self.first)
        self.wait_state(pane=self.first, agent="claude")
        # The fake has written its session file once it says it is ready.
        self.app.wait_screen(self.first, lambda lines: any("claude ready" in l for l in lines))
        self.app.call("renameTab", id=self.first, name="Research")
        def received():
            if not os.path.exists(self.received):
                return b""
            with open(self.received, "rb") as f:
                return f.read()
        try:
            wait_for(lambda: b"/rename Research" in received(), 15, "the rename line")
        except AssertionError as e:
            lines = [l for l in self.app.log().splitlines() if "rename" in l or "standin: AgentInjector" in l]
            sessions = f"{self.root}/home/.claude/sessions"
            listing = os.listdir(sessions) if os.path.isdir(sessions) else "none"
            screen = self.app.call("screen", id=self.first)["lines"][-4:]
            raise AssertionError(f"{e}; log: {lines[-10:]}; sessions: {listing}; screen: {screen}") from None
        # Enter arrives on its own after the paste (the terminal turns it into a line feed).
        try:
            pasted = b"\x1b[200~/rename Research\x1b[201~"
            wait_for(lambda: received().endswith((pasted + b"\r", pasted + b"\n")), 15,
                     "the pasted line, then the Enter")
        except AssertionError as e:
            lines = [l for l in self.app.log().splitlines() if "inject" in l or "rename" in l]
            raise AssertionError(f"{e}; received {received()[-80:]!r}; log: {lines[-10:]}") from None
        self.app.wait_log('rename: injected "Research"')
        self.send("exit")

    def test_exit_then_codex_failure(self):
        self.start_fake("claude")
        self.wait_state(agent="claude")
        self.send("exit")
        self.wait_state(agent=None, activity="inactive")
        self.start_fake("codex")
        self.wait_state(agent="codex")
        self.send("print rate_limit_error")
        self.wait_state(activity="failed", reason="error-signature")
        self.send("exit")
        self.wait_state(agent=None)


if __name__ == "__main__":
    unittest.main()
