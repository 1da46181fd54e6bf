"""The "#" bar over zsh: the trigger at an empty prompt, and a request to the
fake codex of Tests/fixtures/local-agents found by the login shell."""
import json
import os
import tempfile
import unittest

from twdriver import App
from waits import wait_for

RETURN = {"code": 36}
CTRL_U = {"chars": "u", "mods": 1 << 18}
AGENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "local-agents")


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


if __name__ == "__main__":
    unittest.main()
