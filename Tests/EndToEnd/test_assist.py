"""The assisted view over zsh: typed lines, history and the debug log."""
import glob
import os
import random
import shutil
import string
import subprocess
import tempfile
import termios
import time
import unittest

from needs import in_ci, zsh
from twdriver import App

RETURN = {"code": 36}
BACKSPACE = {"code": 51}
CTRL_U = {"chars": "u", "mods": 1 << 18}


def chars(text):
    return [{"chars": c} for c in text]


def reads_secret(tty):
    """Whether the terminal is set as a password prompt sets it: no echo,
    whole lines (the line editor turns echo off too, but reads keys)."""
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        lflag = termios.tcgetattr(fd)[3]
    finally:
        os.close(fd)
    return not lflag & termios.ECHO and bool(lflag & termios.ICANON)


class AssistedView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/home", mode=0o700)
        with open(f"{root}/home/.zshrc", "w") as f:
            f.write("PS1='tw$ '\n")
        os.makedirs(f"{root}/data/tarnwick", mode=0o700)
        with open(f"{root}/data/tarnwick/history.txt", "w") as f:
            f.write("echo tw-ghost-N done\n")
        cls.app = App.start(root=root, extra_env={"SHELL": zsh()})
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
        self.app.wait_log('key: Enter reset mirror="echo tw-1"')
        self.wait(lambda: self.app.call("assist", id=self.pane)["mirror"] == "", "an empty mirror")

        self.app.call("sendkeys", keys=chars("read -s PW") + [RETURN], timeout=30)
        # Typed before read turns echo off, the password would be an ordinary line.
        tty = self.app.first_pane()["tty"]
        self.wait(lambda: reads_secret(tty), "read -s turning echo off")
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

    def screen(self):
        return [l.rstrip() for l in self.app.call("screen", id=self.pane)["lines"]]

    def test_keys_reach_the_view_after_a_window_move(self):
        self.app.call("sendkeys", keys=[CTRL_U])
        self.app.call("lend", id=self.pane)
        try:
            self.app.call("sendkeys", id=self.pane, keys=chars("echo tw-5x") + [BACKSPACE], timeout=30)
            self.assertEqual(self.app.call("assist", id=self.pane)["mirror"], "echo tw-5")
        finally:
            self.app.call("return", id=self.pane)
        # The first key after the view's return goes to it, not to a window without focus.
        self.app.call("sendkeys", id=self.pane, keys=[BACKSPACE] + chars("6"), timeout=30)
        self.assertEqual(self.app.call("assist", id=self.pane)["mirror"], "echo tw-6")
        self.app.call("sendkeys", id=self.pane, keys=[RETURN])
        self.wait(lambda: "echo tw-6" in self.history(), "the line typed across the move")

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs X (the offscreen run has none)")
    def test_caps_lock_tab_does_not_take_the_ghost(self):
        """Caps Lock is read from the X keyboard state, so only real X keys carry it."""
        if not shutil.which("xdotool"):
            if in_ci():
                self.fail("xdotool missing: install xdotool (scripts/install-deps.sh)")
            self.skipTest("xdotool missing (Debian package xdotool)")
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.proc.pid)],
                                capture_output=True, text=True).stdout.split()
        self.assertTrue(window, "the window shows")
        for keys, taken in ((["Caps_Lock", "Tab", "Caps_Lock"], False), (["Tab"], True)):
            with self.subTest(keys=keys):
                self.app.call("sendkeys", keys=[CTRL_U] + chars("echo tw-gh"), timeout=30)
                self.wait(lambda: self.app.call("probe", id=self.pane)["menu"]["ghost"] == "ost-N done", "the ghost")
                subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True)
                subprocess.run(["xdotool", "key", "--delay", "80", *keys], check=True)
                if taken:
                    self.wait(lambda: "tw$ echo tw-ghost-N done" in self.screen(), "the taken ghost")
                else:
                    time.sleep(1)
                    self.assertNotIn("tw$ echo tw-ghost-N done", self.screen())
        self.app.call("sendkeys", keys=[CTRL_U])


if __name__ == "__main__":
    unittest.main()
