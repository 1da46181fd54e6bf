"""Inline suggestions, the completion list and the typed run over zsh."""
import os
import random
import string
import tempfile
import time
import unittest

from twdriver import App

RETURN = {"code": 36}
TAB = {"code": 48}
RIGHT = {"code": 124}
LEFT = {"code": 123}
CONTROL = 1 << 18
CTRL_RIGHT = {"code": 124, "mods": CONTROL}
CTRL_U = {"chars": "u", "mods": CONTROL}
CTRL_C = {"chars": "c", "mods": CONTROL}
ESCAPE = {"code": 53}

RNG = random.Random(7)
TOKEN = "".join(RNG.choice(string.ascii_letters + string.digits) for _ in range(40))


def chars(text):
    return [{"chars": c} for c in text]


class Suggestions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/home", mode=0o700)
        os.makedirs(f"{root}/data/tarnwick", mode=0o700)
        with open(f"{root}/home/.zshrc", "w") as f:
            f.write("PS1='tw$ '\n")
        with open(f"{root}/data/tarnwick/history.txt", "w") as f:
            f.write(f"echo tw-ghost-N done\necho tw-word one two\nrm -rf build\necho {TOKEN}\n")
        cls.folder = f"{root}/files"
        os.makedirs(cls.folder)
        for name in ("alpha-one.txt", "alpha-two.txt"):
            with open(f"{cls.folder}/{name}", "w") as f:
                f.write(f"content of {name}\n")
        cls.app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh"})
        cls.pane = cls.app.first_pane()["id"]
        cls.app.wait_screen(cls.pane, lambda lines: bool(lines) and lines[-1].rstrip().endswith("tw$"))
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(failed=False)

    def setUp(self):
        self.keys([CTRL_U])
        self.wait(lambda: self.assist()["mirror"] == "", "an empty line")

    def keys(self, keys):
        self.app.call("sendkeys", keys=keys, timeout=30)

    def menu(self):
        return self.app.call("probe", id=self.pane)["menu"]

    def assist(self):
        return self.app.call("assist", id=self.pane)

    def screen(self):
        return self.app.call("screen", id=self.pane)["lines"]

    def cwd(self):
        return next((p["cwd"] for p in self.app.call("panes")["panes"] if p["id"] == self.pane), None)

    def wait(self, predicate, what):
        deadline = time.time() + 20
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.1)
        self.fail(f"timed out waiting for {what}\n{self.screen()}\n{self.app.log()[-3000:]}")

    def test_ghost_from_history_taken_whole_then_run(self):
        self.keys(chars("echo tw-gh"))
        self.wait(lambda: self.menu()["ghost"] == "ost-N done", "the ghost")
        menu = self.menu()
        self.assertFalse(menu["ghostHidden"])
        self.assertFalse(menu["active"])
        self.keys([RIGHT])
        self.wait(lambda: any(l.rstrip() == "tw$ echo tw-ghost-N done" for l in self.screen()), "the taken line")
        self.keys([RETURN])
        self.wait(lambda: any(l.rstrip() == "tw-ghost-N done" for l in self.screen()), "the command's output")

    def test_ghost_taken_word_by_word(self):
        self.keys(chars("echo tw-w"))
        self.wait(lambda: self.menu()["ghost"] == "ord one two", "the ghost")
        self.keys([CTRL_RIGHT])
        self.wait(lambda: self.assist()["mirror"] == "echo tw-word", "the first word")
        self.assertEqual(self.menu()["ghost"], " one two")
        self.keys([CTRL_RIGHT])
        self.wait(lambda: self.assist()["mirror"] == "echo tw-word one", "the next word")
        self.assertEqual(self.menu()["ghost"], " two")

    def test_list_of_completions(self):
        self.keys(chars(f"cd {self.folder}") + [RETURN])
        # Completions list the folder the view last sampled from the shell,
        # which under load came later than any fixed pause.
        self.wait(lambda: self.cwd() == self.folder, "the pane in the folder")
        self.wait(lambda: self.assist()["mirror"] == "", "the prompt after cd")
        self.keys(chars("cat alp"))
        self.wait(lambda: self.menu()["active"], "the list")
        menu = self.menu()
        self.assertEqual((menu["items"], menu["index"], menu["ghost"]), (2, -1, "ha-one.txt"))
        self.keys([TAB, TAB])
        self.assertEqual(self.menu()["index"], 1)
        self.keys([RETURN])
        self.wait(lambda: any(l.rstrip() == "tw$ cat alpha-two.txt" for l in self.screen()), "the taken row")
        self.assertFalse(any("content of alpha-two" in l for l in self.screen()))
        self.keys([RETURN])
        self.wait(lambda: any("content of alpha-two.txt" in l for l in self.screen()), "the command's output")
        self.keys(chars("cat alp"))
        self.wait(lambda: self.menu()["active"], "the list again")
        self.keys([ESCAPE])
        self.assertFalse(self.menu()["active"])

    def test_secrets_and_destructive_commands_are_never_proposed(self):
        # Each line is checked once the view has seen all of it typed: a ghost
        # of a shorter prefix ("echo " proposes a history line) may show
        # until then. The pause after it gives a late proposal time to show.
        for typed in ("rm -rf b", "echo " + TOKEN[:6]):
            self.keys([CTRL_U] + chars(typed))
            self.wait(lambda: self.assist()["mirror"] == typed, f"{typed!r} typed")
            time.sleep(0.8)
            self.assertEqual(self.menu()["ghost"], "", typed)
        self.assertNotIn(TOKEN, self.app.log())

    def test_preceding_input_for_the_quick_fix_companion(self):
        self.keys(chars("echo abc"))
        self.wait(lambda: self.app.call("precedingInput", id=self.pane) is not None, "the typed run")
        served = self.app.call("precedingInput", id=self.pane)
        self.assertEqual((served["text"], served["confidence"]), ("echo abc", "grid"))
        self.keys([CTRL_U] + chars("cat") + [RETURN])
        self.wait(lambda: self.assist()["foreground"] == "cat", "cat in front")
        self.keys(chars("abc"))
        self.wait(lambda: self.app.call("precedingInput", id=self.pane) is not None, "the run in cat")
        served = self.app.call("precedingInput", id=self.pane)
        self.assertEqual(served["text"], "abc")
        self.assertIn(served["confidence"], ("tracked", "gridChecked", "gridVerified"))
        self.keys([LEFT])
        self.assertIsNone(self.app.call("precedingInput", id=self.pane))
        self.keys([CTRL_C])
        self.wait(lambda: self.assist()["shellForeground"], "the shell back")


if __name__ == "__main__":
    unittest.main()
