"""Failure bars, duration chips, prompt jumps and copying the last output
over zsh's prompt marks, in a real pane."""
import os
import re
import shutil
import signal
import tempfile
import time
import unittest

from twdriver import App
from waits import CEILING, wait_for

RETURN = {"code": 36}
SHIFT, CONTROL = 1 << 17, 1 << 18
PAGE_UP = {"code": 116, "mods": CONTROL | SHIFT}
PAGE_DOWN = {"code": 121, "mods": CONTROL | SHIFT}


class PromptMarks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/home", mode=0o700)
        with open(f"{root}/home/.zshrc", "w") as f:
            f.write("PS1='tw$ '\n")
        cls.app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh"})
        cls.pane = cls.app.first_pane()["id"]
        cls.app.wait_screen(cls.pane, lambda lines: bool(lines) and lines[-1].rstrip().endswith("tw$"))
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(failed=False)

    def gutter(self, **fields):
        return self.app.call("gutter", id=self.pane, **fields)

    def wait(self, predicate, what):
        deadline = time.time() + 20
        while time.time() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(0.1)
        self.fail(f"timed out waiting for {what}\n{self.gutter()}\n{self.app.log()[-3000:]}")

    def run_command(self, line):
        """Types `line` and Return at the open prompt; that prompt's mark once
        the command completed."""
        prompt = self.wait(lambda: (lambda m: m[-1] if m and m[-1]["outputStartRow"] is None else None)(
            self.gutter()["marks"]), "an open prompt")["promptRow"]
        self.app.call("sendkeys", id=self.pane, keys=[{"chars": c} for c in line] + [RETURN], timeout=30)

        def done():
            marks = [m for m in self.gutter()["marks"] if m["promptRow"] == prompt]
            if marks and marks[0]["outputStartRow"] is not None and marks[0]["outputEndRow"] is not None:
                return marks[0]
            return None
        mark = self.wait(done, f"{line!r} to finish")
        self.assertEqual(mark["command"], line)
        return mark

    def seconds(self, text, pattern):
        """The seconds a chip shows, after checking its form."""
        self.assertRegex(text, pattern)
        return float(re.match(pattern, text).group(1))

    def chip_at(self, row):
        g = self.gutter()
        top = g["linesTrimmed"] + g["yDisp"]
        return [c["text"] for c in g["chips"] if c["row"] == row - top]

    def test_bars_chips_copy_and_jumps(self):
        failed = self.run_command("false")
        g = self.wait(lambda: (lambda g: g if g["bars"] else None)(self.gutter()), "a failure bar")
        top = g["linesTrimmed"] + g["yDisp"]
        bar = g["bars"][-1]
        self.assertEqual(bar["row"], failed["promptRow"] - top, g)
        self.assertGreaterEqual(bar["rows"], failed["outputEndRow"] - failed["promptRow"], g)
        self.assertEqual(self.chip_at(failed["promptRow"]), ["✗1"])

        interrupted = self.run_command("sh -c 'exit 130'")
        self.assertEqual(interrupted["exit"], 130)
        self.assertEqual(len(self.gutter()["bars"]), 1, "130 is not a failure")
        self.assertEqual(self.chip_at(interrupted["promptRow"]), [])

        slow_fail = self.run_command("sh -c 'sleep 0.2; exit 2'")
        chip = self.wait(lambda: self.chip_at(slow_fail["promptRow"]), "the red chip")
        # The time shown is at least the command's own; a loaded machine adds to it.
        self.assertGreaterEqual(self.seconds(chip[0], r"^✗2 (\d+\.\d)s$"), 0.2)
        self.assertTrue(next(c for c in self.gutter()["chips"] if c["text"] == chip[0])["failed"])

        quick = self.run_command("sleep 1")
        slow = self.run_command("sleep 2.5")
        chip = self.wait(lambda: self.chip_at(slow["promptRow"]), "the duration chip")
        self.assertGreaterEqual(self.seconds(chip[0], r"^(\d+\.\d)s$"), 2.5)
        self.assertEqual(self.chip_at(quick["promptRow"]), [])

        # The last output, copied (a plain pane keeps 500 lines, so the
        # 2000-row cap is the unit tests'); then jumps over the prompts above.
        seq = self.run_command("seq 1 300")
        self.app.call("promptAction", id=self.pane, action="copy")
        clip = self.wait(lambda: self.gutter(clipboard=True).get("clipboard"), "the copied output")
        self.assertEqual(clip, "\n".join(str(n) for n in range(1, 301)))

        self.app.call("sendkeys", id=self.pane, keys=[PAGE_UP])
        g = self.wait(lambda: (lambda g: g if g["yDisp"] != g["yBase"] else None)(self.gutter()), "a jump")
        self.assertEqual(g["linesTrimmed"] + g["yDisp"], seq["promptRow"], "the prompt line at the top")
        self.app.call("sendkeys", id=self.pane, keys=[PAGE_UP])
        g = self.wait(lambda: (lambda g: g if g["linesTrimmed"] + g["yDisp"] == slow["promptRow"] else None)(
            self.gutter()), "the jump to the prompt before")
        self.app.call("sendkeys", id=self.pane, keys=[PAGE_DOWN])
        self.wait(lambda: (lambda g: g["linesTrimmed"] + g["yDisp"] == seq["promptRow"])(self.gutter()),
                  "the jump back down")
        self.app.call("sendkeys", id=self.pane, keys=[PAGE_DOWN])
        self.wait(lambda: (lambda g: g["yDisp"] == g["yBase"])(self.gutter()), "the live screen")

        # Clear Screen and Scrollback drops every mark.
        self.app.call("promptAction", id=self.pane, action="cleared")
        self.wait(lambda: not self.gutter()["marks"] and not self.gutter()["bars"], "no marks")

    def test_failed_command_offers_its_fix_until_a_key_is_typed(self):
        # A fresh prompt (marks may have been cleared by another test).
        self.app.call("sendkeys", id=self.pane, keys=[RETURN])
        self.run_command("gti status")
        probe = lambda: self.app.call("probe", id=self.pane)["menu"]
        self.wait(lambda: probe()["ghost"] == "git status", "the fix as ghost text")
        self.app.wait_log("failureGhost: git status")
        self.app.call("sendkeys", id=self.pane, keys=[{"chars": "x"}])
        self.wait(lambda: probe()["ghost"] != "git status", "the fix withdrawn")
        self.app.call("sendkeys", id=self.pane, keys=[{"code": 51}])


class ReplayedMarks(unittest.TestCase):
    """A kept zsh session outlives a killed application. The next one takes the
    keeper's screen as a checkpoint, which holds no prompt marks: nothing from
    before is timed or advised again, and the next command is marked live."""

    def setUp(self):
        self.keeper_dir = tempfile.mkdtemp(prefix="tw-keeper-")
        self.addCleanup(lambda: shutil.rmtree(self.keeper_dir, ignore_errors=True))
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        os.makedirs(f"{root}/home", mode=0o700)
        with open(f"{root}/home/.zshrc", "w") as f:
            f.write("PS1='tw$ '\n")
        self.app = App.start(root=root, keeper_dir=self.keeper_dir, extra_env={"SHELL": "/usr/bin/zsh"})
        self.addCleanup(lambda: self.app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))

    def kept_pane(self, keeper=None):
        return wait_for(lambda: next((p for p in self.app.call("panes")["panes"]
                                      if p["keeper"] and p["tty"] and keeper in (None, p["keeper"])), None),
                        CEILING, f"the pane kept by {keeper or 'a keeper'}")

    def test_a_restored_session_advises_nothing_again_and_marks_what_follows(self):
        kept = self.kept_pane()
        pane = kept["id"]
        gutter = lambda: self.app.call("gutter", id=pane)
        ghost = lambda: self.app.call("probe", id=pane)["menu"]["ghost"]
        open_prompt = lambda: (lambda m: m and m[-1]["outputStartRow"] is None)(gutter()["marks"])
        wait_for(open_prompt, CEILING, "a prompt")
        self.app.call("sendkeys", id=pane, keys=[{"chars": c} for c in "gti status"] + [RETURN], timeout=30)
        wait_for(lambda: ghost() == "git status", CEILING, "the fix offered live")
        self.app.proc.send_signal(signal.SIGKILL)
        self.app.proc.wait()
        before = len(self.app.log())

        self.app = App.start(root=self.app.root, keeper_dir=self.keeper_dir, extra_env={"SHELL": "/usr/bin/zsh"})
        pane = self.kept_pane(kept["keeper"])["id"]
        self.app.wait_screen(pane, lambda lines: any("command not found: gti" in l for l in lines))
        self.assertFalse(gutter()["chips"], "nothing from before the restore is timed")
        self.assertNotEqual(ghost(), "git status")
        self.assertNotIn("failureGhost: git status", self.app.log()[before:])

        # Return draws a fresh prompt with its mark; the next failure is live.
        self.app.call("sendkeys", id=pane, keys=[RETURN])
        wait_for(open_prompt, CEILING, "a prompt marked after the restore")
        self.app.call("sendkeys", id=pane, keys=[{"chars": c} for c in "false"] + [RETURN], timeout=30)
        g = wait_for(lambda: (lambda g: g if g["bars"] else None)(gutter()), CEILING, "the new failure's bar")
        self.assertEqual([c["text"] for c in g["chips"]], ["✗1"], g)


if __name__ == "__main__":
    unittest.main()
