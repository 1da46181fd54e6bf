"""The "#" bar over zsh: the trigger at an empty prompt, a request to the
fake codex of Tests/fixtures/local-agents found by the login shell, and the
cloud backend against the stand-in of Tests/fixtures/cloud."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from twdriver import App
from waits import wait_for

RETURN = {"code": 36}
CTRL_U = {"chars": "u", "mods": 1 << 18}
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
AGENTS = os.path.join(FIXTURES, "local-agents")
CLOUD = os.path.join(FIXTURES, "cloud", "fake_maker_cloud.py")


def chars(text):
    return [{"chars": c} for c in text]


class AIInvokeBar(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        home = f"{root}/home"
        os.makedirs(f"{home}/agents", mode=0o700)
        os.symlink(os.path.realpath(f"{AGENTS}/codex"), f"{home}/agents/codex")
        with open(f"{home}/.zshenv", "w") as f:
            f.write('export PATH="$HOME/agents:$PATH"\n')
        with open(f"{home}/.zshrc", "w") as f:
            f.write("PS1='tw$ '\n")
        cls.reply = f"{root}/reply.json"
        cls.runs = f"{root}/agents.jsonl"
        cls.app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh", "FAKE_AGENT_REPLY_FILE": cls.reply,
                                                  "FAKE_AGENT_LOG": cls.runs})
        cls.pane = cls.app.first_pane()["id"]
        cls.app.wait_screen(cls.pane, lambda lines: bool(lines) and lines[-1].rstrip().endswith("tw$"))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(failed=False)

    def bar(self, **fields):
        return self.app.call("aiInvoke", id=self.pane, **fields)

    def last_line(self):
        lines = [l.rstrip() for l in self.app.call("screen", id=self.pane)["lines"] if l.strip()]
        return lines[-1] if lines else ""

    def test_1_trigger_opens_the_bar_and_never_reaches_the_shell(self):
        self.app.call("sendkeys", keys=chars("#"), timeout=30)
        state = self.bar()
        self.assertTrue(state["open"], state)
        width, height = state["view"]
        x, y, w, h = state["frame"]
        self.assertEqual((x, w, y + h), (8, max(width - 16, 120), height - 8))
        self.assertEqual(self.last_line(), "tw$")
        self.assertFalse(self.bar(action="close")["open"])
        self.app.call("sendkeys", keys=chars("echo ok") + [RETURN], timeout=30)
        self.app.wait_screen(self.pane, lambda lines: "ok" in [l.rstrip() for l in lines])
        # After another character the trigger is typed.
        self.app.call("sendkeys", keys=chars("x#"), timeout=30)
        self.assertFalse(self.bar()["open"])
        self.app.wait_screen(self.pane, lambda lines: any(l.rstrip() == "tw$ x#" for l in lines))
        self.app.call("sendkeys", keys=[CTRL_U], timeout=30)

    def test_2_a_command_is_typed_without_return_and_a_destructive_one_never(self):
        with open(self.reply, "w") as f:
            f.write(json.dumps({"kind": "command", "text": "ls -la"}))
        self.bar(action="open")
        self.bar(action="submit", text="list everything here")
        self.app.wait_screen(self.pane, lambda lines: any(l.rstrip() == "tw$ ls -la" for l in lines),
                             what="the command at the prompt")
        self.assertFalse(self.bar()["open"])
        with open(self.runs) as f:
            run = json.loads(f.readlines()[-1])
        self.assertEqual(run["name"], "codex")
        self.assertTrue(run["prompt"].endswith("list everything here"))
        self.app.call("sendkeys", keys=[CTRL_U], timeout=30)

        with open(self.reply, "w") as f:
            f.write(json.dumps({"kind": "command", "text": "git reset --hard"}))
        self.bar(action="open")
        self.bar(action="submit", text="throw my changes away")
        # The local runner refuses it already; the bar says so and stays open.
        wait_for(lambda: not self.bar()["busy"], what="the reply")
        state = self.bar()
        self.assertTrue(state["open"], state)
        self.assertEqual(state["hint"], "No suggestion — try rewording")
        self.assertEqual(self.last_line(), "tw$")
        self.bar(action="close")


class AIInvokeCloud(unittest.TestCase):
    """The cloud backend: a command typed at the prompt, and the bar's words
    for a cloud that fails (503) and one that wants a sign-in (401, which
    silences the cloud for the session: it comes last)."""

    @classmethod
    def setUpClass(cls):
        cls.cloud = subprocess.Popen([sys.executable, CLOUD, "--state", json.dumps(
            {"tokens": {"tok-1": {"email": "a@b.test", "tier": "pro"}}})], stdout=subprocess.PIPE, text=True)
        cls.base = "http://127.0.0.1:" + cls.cloud.stdout.readline().split()[1]
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        home = f"{root}/home"
        os.makedirs(home, mode=0o700)
        with open(f"{home}/.zshrc", "w") as f:
            f.write("PS1='tw$ '\n")
        os.makedirs(f"{root}/data/tarnwick", mode=0o700)
        keychain = f"{root}/data/tarnwick/keychain.json"
        with open(os.open(keychain, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            json.dump({"cloudToken": "tok-1"}, f)
        os.makedirs(f"{root}/config/tarnwick", mode=0o700)
        with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
            f.write("[General]\naiInvoke=true\ncloudSuggest=true\naiInvokeBackend=cloud\n")
        cls.app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh", "TARNWICK_CLOUD_URL": cls.base,
                                                  "DBUS_SESSION_BUS_ADDRESS": ""})
        cls.pane = cls.app.first_pane()["id"]
        cls.app.wait_screen(cls.pane, lambda lines: bool(lines) and lines[-1].rstrip().endswith("tw$"))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(failed=False)
        cls.cloud.kill()
        cls.cloud.wait()

    def script(self, answer):
        request = urllib.request.Request(self.base + "/control", data=json.dumps(
            {"suggest": {"nl_command": answer}}).encode(), method="POST")
        urllib.request.urlopen(request, timeout=10).read()

    def ask(self, text, hint):
        # A request within 1 s of the one before is not sent (the bar says
        # "No suggestion"): asked again until the cloud's own answer shows.
        bar = lambda **fields: self.app.call("aiInvoke", id=self.pane, **fields)

        def answered():
            bar(action="open")
            bar(action="submit", text=text)
            state = wait_for(lambda: (lambda s: s if not s.get("busy") else None)(bar()), 30, "the bar's answer")
            if state["hint"] == hint:
                return state
            bar(action="close")
            return None
        return wait_for(answered, 60, f"the hint {hint!r}")

    def test_cloud_answers_and_failures(self):
        self.script({"status": 200, "candidates": [{"text": "ls -la", "confidence": 0.9}]})
        bar = lambda **fields: self.app.call("aiInvoke", id=self.pane, **fields)
        bar(action="open")
        bar(action="submit", text="list everything here")
        self.app.wait_screen(self.pane, lambda lines: any(l.rstrip() == "tw$ ls -la" for l in lines),
                             what="the cloud's command at the prompt")
        self.app.call("sendkeys", keys=[CTRL_U], timeout=30)

        self.script({"status": 503})
        self.ask("and now", "The cloud is not responding (503)")
        bar(action="close")
        self.script({"status": 401})
        self.ask("and again", "Sign-in required (Settings → Account)")
        bar(action="close")
        self.app.wait_log("aiInvoke: cloud http=401")
        bodies = [r["body"] for r in json.load(urllib.request.urlopen(self.base + "/control", timeout=10))["log"]
                  if r["path"] == "/api/suggest"]
        self.assertEqual([b["nl"]["query"] for b in bodies[:1]], ["list everything here"])
        self.assertTrue(all(b["mode"] == "nl_command" for b in bodies), bodies)

if __name__ == "__main__":
    unittest.main()
