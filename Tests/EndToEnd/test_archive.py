"""The saved conversation over a pane: a stand-in `claude` under a temporary
CLAUDE_CONFIG_DIR (its session file, a transcript the test writes, the
alternate screen on) runs in the first pane. Find lays the transcript over
the pane with its find bar open; Escape closes the find bar, "archiveClose"
takes the archive away and the keys reach the agent again; an oversized transcript says it cannot be
read and the archive stays; in a plain shell Find is the terminal's own."""
import json
import os
import unittest

from twdriver import CLAUDE_SESSION_PRELUDE, App, agent_root
from waits import wait_for

ESCAPE = {"code": 53}

FAKE = CLAUDE_SESSION_PRELUDE + r'''import termios, tty
fd = sys.stdin.fileno()
saved = termios.tcgetattr(fd)
tty.setraw(fd)
sys.stdout.write("\x1b[?1049h\x1b[H\x1b[2Jclaude ready\r\n")
sys.stdout.flush()
try:
    while True:
        key = os.read(fd, 1)
        if key in (b"q", b""):
            break
        # What reached the agent, to show where the keys go.
        sys.stdout.write("typed " + key.decode(errors="replace") + "\r\n")
        sys.stdout.flush()
finally:
    termios.tcsetattr(fd, termios.TCSADRAIN, saved)
    sys.stdout.write("\x1b[?1049l")
    sys.stdout.flush()
'''

SESSION = "6b1f3c2e-8d4a-4f7b-9c10-2e3d4f5a6b7c"
LARGE = "0d9e8f7a-6b5c-4d3e-8f2a-1b0c9d8e7f6a"


def record(sid, kind, text):
    return json.dumps({"type": kind, "sessionId": sid, "uuid": os.urandom(8).hex(),
                       "message": {"role": kind, "content": text}}) + "\n"


class ConversationArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = cls.root = agent_root({"claude": FAKE})
        cls.conf = f"{root}/claude-conf"
        projects = f"{cls.conf}/projects/-tw-home"
        os.makedirs(projects)
        with open(f"{projects}/{SESSION}.jsonl", "w") as f:
            f.write(record(SESSION, "user", "where is the cat?"))
            f.write(record(SESSION, "assistant", "The cat sleeps on the mat."))
        # One line past 32 MiB.
        line = record(LARGE, "user", "x" * 4000)
        with open(f"{projects}/{LARGE}.jsonl", "w") as f:
            f.write(line * (33 * 1024 * 1024 // len(line) + 1))
        cls.app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh"})
        cls.pane = cls.app.first_pane()["id"]
        cls.app.wait_screen(cls.pane, lambda lines: any("tw$" in l for l in lines), what="the prompt")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def input(self, action):
        return self.app.call("terminalInput", id=self.pane, action=action)

    def archive(self):
        return self.input("archive")

    def start_claude(self, sid):
        self.app.call("type", id=self.pane,
                      text=f"CLAUDE_CONFIG_DIR={self.conf} FAKE_SID={sid} PATH={self.root}/bin:$PATH claude\r")
        self.app.wait_screen(self.pane, lambda lines: any("claude ready" in l for l in lines), what="the agent")

        def detected():
            return any(p["id"] == self.pane and p.get("agent") == "claude" for p in self.app.call("panes")["panes"])
        wait_for(detected, 30, "claude detected in the pane")

    def quit_claude(self):
        self.app.call("type", id=self.pane, text="q")
        wait_for(lambda: not self.app.call("probe", id=self.pane)["alternate"], 30, "the normal screen again")

    def assert_keys_reach_the_agent(self, key):
        self.app.call("sendkeys", keys=[{"chars": key}], timeout=30)
        self.app.wait_screen(self.pane, lambda lines: any(f"typed {key}" in l for l in lines),
                             what=f"{key!r} at the agent")

    def test_1_find_lays_the_conversation_over_claude(self):
        self.start_claude(SESSION)
        self.assertEqual(self.archive(), {"open": False})
        self.assertFalse(self.input("find")["findBar"])
        state = wait_for(lambda: (lambda a: a if a.get("loaded") else None)(self.archive()), 30, "the text")
        self.assertIn("where is the cat?", state["text"])
        self.assertIn("The cat sleeps on the mat.", state["text"])
        self.assertLess(state["text"].index("where is the cat?"), state["text"].index("The cat sleeps"))
        self.assertTrue(state["findVisible"])
        self.assertTrue(state["status"].startswith(SESSION[:8] + " \u00b7 "), state["status"])

        closed = self.input("archiveClose")
        self.assertTrue(closed["terminalFocused"], closed)
        self.assertEqual(self.archive(), {"open": False})
        self.assert_keys_reach_the_agent("a")

        # Escape in the find field closes the find bar only.
        self.input("find")
        wait_for(lambda: self.archive().get("findVisible"), 30, "the find bar")
        self.app.call("sendkeys", keys=[ESCAPE], timeout=30)
        self.assertFalse(self.archive()["findVisible"])
        self.assertIn("loaded", self.archive())
        self.input("archiveClose")
        self.assert_keys_reach_the_agent("b")
        self.quit_claude()

    def test_2_an_oversized_transcript_is_unavailable_and_stays(self):
        self.start_claude(LARGE)
        self.input("find")
        unavailable = "Cannot read this saved conversation (missing, invalid, or over 32 MB). Use Ctrl+O in Claude."
        state = wait_for(lambda: (lambda a: a if a.get("status") == unavailable else None)(self.archive()), 60,
                         "the unavailable text")
        self.assertFalse(state["loaded"])
        self.assertFalse(state["findVisible"])
        self.input("archiveClose")
        self.quit_claude()

    def test_3_a_plain_shell_keeps_the_terminals_find_bar(self):
        self.assertTrue(self.input("find")["findBar"])
        self.assertEqual(self.archive(), {"open": False})


if __name__ == "__main__":
    unittest.main()
