"""The assisted view over zsh: typed lines, history and the debug log."""
import glob
import os
import random
import string
import tempfile
import time
import unittest

from twdriver import App

RETURN = {"code": 36}


def chars(text):
    return [{"chars": c} for c in text]


class AssistedView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/home", mode=0o700)
        with open(f"{root}/home/.zshrc", "w") as f:
            f.write("PS1='tw$ '\n")
        cls.app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh"})
        cls.pane = cls.app.first_pane()["id"]
        cls.app.wait_screen(cls.pane, lambda lines: bool(lines) and lines[-1].rstrip().endswith("tw$"))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(failed=False)

    def history(self):
        text = ""
        for path in glob.glob(f"{self.app.root}/**/history.txt", recursive=True):
            with open(path, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def wait(self, predicate, what):
        deadline = time.time() + 20
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.1)
        self.fail(f"timed out waiting for {what}\n{self.app.log()[-4000:]}")

    def test_commands_are_recorded_and_passwords_never(self):
        self.app.call("sendkeys", keys=chars("echo tw-1"), timeout=30)
        self.assertEqual(self.app.call("assist", id=self.pane)["mirror"], "echo tw-1")
        self.app.call("sendkeys", keys=[RETURN])
        self.wait(lambda: "echo tw-1" in self.history(), "the history line")
        self.assertIn('key: Enter reset mirror="echo tw-1"', self.app.log())
        self.wait(lambda: self.app.call("assist", id=self.pane)["mirror"] == "", "an empty mirror")

        self.app.call("sendkeys", keys=chars("read -s PW") + [RETURN], timeout=30)
        time.sleep(1)
        self.app.call("sendkeys", keys=chars("hunter2") + [RETURN], timeout=30)
        self.wait(lambda: "secret: ECHO off" in self.app.log(), "the secret turn")
        self.app.call("sendkeys", keys=chars("echo tw-2") + [RETURN], timeout=30)
        self.wait(lambda: "echo tw-2" in self.history(), "recording again")
        self.assertNotIn("hunter2", self.history())
        self.assertNotIn("hunter2", self.app.log())
        self.assertEqual(self.app.log().count("secret: ECHO off — suspend ghost/mirror/record"), 1)

    def test_a_command_holding_a_token_is_kept_nowhere(self):
        rng = random.Random(5)
        token = "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(40))
        self.app.call("sendkeys", keys=chars(f"echo {token}") + [RETURN], timeout=30)
        self.app.wait_screen(self.pane, lambda lines: token in lines)
        self.app.call("sendkeys", keys=chars("echo tw-3") + [RETURN], timeout=30)
        self.wait(lambda: "echo tw-3" in self.history(), "the next command")
        self.assertNotIn(token, self.history())
        self.assertNotIn(token, self.app.log())

    def test_keys_typed_into_vim_are_not_recorded(self):
        self.app.call("sendkeys", keys=chars("vim -u NONE") + [RETURN], timeout=30)
        self.wait(lambda: self.app.call("assist", id=self.pane)["foreground"] == "vim", "vim in front")
        self.app.call("sendkeys", keys=chars("itwvimtext") + [{"code": 53}] + chars(":q!") + [RETURN], timeout=30)
        self.wait(lambda: self.app.call("assist", id=self.pane)["shellForeground"], "the shell back")
        self.wait(lambda: self.app.call("assist", id=self.pane)["mirror"] == "", "a fresh prompt")
        self.app.call("sendkeys", keys=chars("echo tw-4") + [RETURN], timeout=30)
        self.wait(lambda: "echo tw-4" in self.history(), "recording again")
        self.assertNotIn("twvimtext", self.history())
        self.assertNotIn(":q", self.history())


if __name__ == "__main__":
    unittest.main()
