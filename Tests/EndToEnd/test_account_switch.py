"""The account switch end to end: the stand-in `claude` of
Tests/fixtures/accounts (behind its compiled launcher) runs in a pane with its
hooks through the built tarnwick-hook; choosing another account in the bar
exits it with two Ctrl-D, places the transcript, types the relaunch line and
sees the new agent under the target on the same conversation. Also an exit
hint drawn too late for the second Ctrl-D, a fresh session (no --resume), a
key typed into the shell before the relaunch (the recovery line copied and
run), a trust prompt on relaunch, and a switch waiting on a turn that its
end alone moves on (the switch's timer held)."""
import glob
import json
import os
import subprocess
import tempfile
import unittest

from test_account_bar import answered, prepare
from twdriver import App
from waits import wait_for

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "accounts")
SWITCH_CEILING = 30
BOX = "\u2502 > "


def build_launcher(root, name, script, variable):
    """The fixtures' launcher built as `root`/bin/`name` over `script`, its
    config at `root`/fake-`name`.json."""
    script = os.path.realpath(script)
    subprocess.run(["cc", f'-DSTAND_IN="{script}"', f'-DSTAND_IN_CONFIG="{root}/fake-{name}.json"',
                    f'-DCONFIG_VARIABLE="{variable}"', "-o", f"{root}/bin/{name}",
                    os.path.join(FIXTURES, "agent_launcher.c")], check=True)


def launcher(root):
    """The launcher built as `claude` over the stand-in of this check."""
    build_launcher(root, "claude", os.path.join(FIXTURES, "fake_claude.py"), "FAKE_CLAUDE_CONFIG")


def proc_environ(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(e.decode().split("=", 1) for e in f.read().split(b"\0") if b"=" in e)


def proc_argv(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


def proc_parent(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


class SwitchSteps:
    """What both kinds' checks do with the pane's bar and its switch (the
    class sets `app` and `pane`)."""

    def failed_here(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        errors = getattr(result, "errors", []) + getattr(result, "failures", [])
        return any(test is self for test, _ in errors)

    def switch(self):
        return self.app.call("accountSwitch", id=self.pane)

    def wait_switch(self, *states, what="the switch"):
        try:
            return wait_for(lambda: (lambda s: s if s["state"] in states else None)(self.switch()), SWITCH_CEILING,
                            what)
        except AssertionError as e:
            raise AssertionError(f"{e}; the switch: {self.switch()}\n{self.app.log()[-3000:]}") from None

    def choose(self, name):
        self.app.call("accountBar", id=self.pane, refresh=True)
        self.assertEqual(self.app.call("accountBarChoose", id=self.pane, name=name),
                         {"chosen": True, "selected": name})


class AccountSwitch(SwitchSteps, unittest.TestCase):
    def setUp(self):
        root = self.root = os.path.realpath(tempfile.mkdtemp(prefix="tw-e2e-"))
        self.home = f"{root}/home"
        env = prepare(root, ["work"])
        launcher(root)
        self.app = App.start(root=root, extra_env=env)
        self.addCleanup(lambda: self.app.stop(failed=self.failed_here()))
        self.events = f"{root}/events"
        self.configure()
        self.pane = self.app.first_pane()["id"]
        self.app.wait_screen(self.pane, lambda lines: any("tw$" in l for l in lines), what="the prompt")

    def configure(self, **extra):
        with open(f"{self.root}/fake-claude.json", "w") as f:
            json.dump({"hook": self.app.hook_tool(), "socket": self.app.hook_socket(), "events": self.events,
                       **extra}, f)

    def seen(self):
        try:
            with open(self.events, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def type(self, text):
        self.app.call("type", id=self.pane, text=text)

    def box_shown(self):
        self.app.wait_screen(self.pane, lambda lines: any(l.startswith(BOX) for l in lines), what="the prompt box")

    def launch(self):
        self.type("claude\r")
        self.box_shown()
        wait_for(lambda: "hook SessionStart" in self.seen(), what="the session start hook")

    def turn(self, prompt):
        before = self.seen().count("hook Stop")
        self.type(prompt + "\r")
        wait_for(lambda: self.seen().count("hook Stop") > before, what="the turn's stop")

    def relaunched(self, conf):
        """The launcher pid of the stand-in running under `conf`."""
        files = wait_for(lambda: glob.glob(f"{conf}/sessions/*.json"), what="the new session file")
        return int(os.path.basename(files[0]).split(".")[0])

    def test_switch_to_done_resumes_the_conversation_under_the_target(self):
        self.launch()
        self.turn("hello")
        self.choose("work")
        pending = self.wait_switch("pending", "exiting", "finalizing", "relaunching", "done")
        pin_sid = pending["pin"]["sessionId"]
        done = self.wait_switch("done", "failed", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        seen = self.seen()
        last = len(seen) - 1 - seen[::-1].index("exit")
        self.assertEqual(seen[last - 3:last + 1], ["key 04", "hint", "key 04", "exit"], "two Ctrl-D, the hint between")
        log = self.app.log()
        for line in ("pending pid=", "Ctrl-D ×2 を送った", "再起動コマンドを注入", "done pid="):
            self.assertIn(line, log)

        work = f"{self.home}/.claude-work"
        pid = self.relaunched(work)
        self.assertEqual(proc_environ(pid).get("CLAUDE_CONFIG_DIR"), work)
        argv = proc_argv(pid)
        self.assertEqual(os.path.basename(argv[0]), "claude")
        self.assertEqual(argv[argv.index("--resume") + 1], pin_sid)
        with open(f"/proc/{proc_parent(pid)}/comm") as f:
            self.assertEqual(f.read().strip(), "zsh", "the new claude runs below the shell")

        source = glob.glob(f"{self.home}/.claude/projects/*/{pin_sid}.jsonl")
        target = glob.glob(f"{work}/projects/*/{pin_sid}.jsonl")
        self.assertEqual(len(source), 1)
        self.assertEqual(len(target), 1)
        with open(source[0], "rb") as s, open(target[0], "rb") as t:
            original = s.read()
            self.assertTrue(t.read().startswith(original))
        records = glob.glob(f"{self.root}/**/account-switch/{pin_sid}.json", recursive=True)
        self.assertEqual(len(records), 1, "one switch record")
        with open(records[0]) as f:
            self.assertIn(work, f.read())

        bar = self.app.call("accountBar", id=self.pane, refresh=False)
        self.assertEqual(bar["shownMessage"], "Switched to work")
        wait_for(lambda: self.switch()["state"] == "idle", SWITCH_CEILING, "idle after the done message")
        bar = self.app.call("accountBar", id=self.pane)
        self.assertEqual([i["name"] for i in bar["model"]["items"] if i["isCurrent"]], ["work"])

    def test_a_late_exit_hint_withholds_the_second_ctrl_d_until_it_has_gone(self):
        # On a loaded machine the hint may be drawn after the second key's
        # check: that key is withheld, and once the hint has cleared itself
        # the next try exits the agent. A try that a pane signal starts
        # before the late hint is drawn ends the agent with its first key:
        # the switch takes that as the exit it asked for.
        self.configure(hintDelay=0.25)
        self.launch()
        self.turn("hello")
        self.choose("work")
        done = self.wait_switch("done", "failed", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        log = self.app.log()
        self.assertIn("Ctrl-D 2 回目を中止 (noExitHint)", log)
        seen = self.seen()
        first = seen.index("key 04")
        if "消滅 (送った Ctrl-D で終了)" in log:
            self.assertEqual(seen[first:first + 4], ["key 04", "hint", "key 04", "exit"])
        else:
            self.assertEqual(seen[first:first + 7],
                             ["key 04", "hint", "hint gone", "key 04", "hint", "key 04", "exit"])

    def test_a_waiting_switch_steps_on_the_turns_end_without_its_timer(self):
        release = f"{self.root}/release"
        self.configure(release=release)
        self.launch()
        self.turn("hello")
        self.type("/hold\r")
        wait_for(lambda: self.seen().count("hook UserPromptSubmit") == 2, what="the held turn's start")
        self.app.call("accountSwitch", id=self.pane, holdTimer=True)
        self.choose("work")
        self.wait_switch("pending")
        self.assertNotIn("Ctrl-D ×2 を送った", self.app.log(), "the turn still runs")
        open(release, "w").close()
        wait_for(lambda: "released" in self.seen(), what="the turn's end (its Stop hook sent)")
        # Only the pane's signal of the turn's end can move the switch now.
        self.wait_switch("exiting", "finalizing", "relaunching", "firstRun", "done", what="the exit")
        self.app.wait_log("Ctrl-D ×2 を送った")
        self.app.call("accountSwitch", id=self.pane, holdTimer=False)
        done = self.wait_switch("done", "failed", what="the switch to end")
        self.assertEqual(done["state"], "done", done)

    def test_a_fresh_session_relaunches_without_resume(self):
        self.launch()
        self.choose("work")
        done = self.wait_switch("done", "failed", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        self.app.wait_log(" (会話なし: --resume 無しで起動)")
        pid = self.relaunched(f"{self.home}/.claude-work")
        self.assertNotIn("--resume", proc_argv(pid))
        self.assertEqual(proc_environ(pid).get("CLAUDE_CONFIG_DIR"), f"{self.home}/.claude-work")

    def test_a_key_typed_before_the_relaunch_stops_it_with_lines_that_resume(self):
        self.launch()
        self.turn("hello")
        self.app.call("accountSwitch", id=self.pane, holdPlacement=True)
        self.choose("work")
        wait_for(lambda: self.switch()["heldPlacements"] == 1, SWITCH_CEILING, "the placement held")
        sid = self.switch()["pin"]["sessionId"]
        self.type("x")
        self.app.call("accountSwitch", id=self.pane, holdPlacement=False)
        failed = self.wait_switch("failed", "done", what="the switch to stop")
        self.assertEqual(failed["failure"]["reason"], "Didn't auto-resume because the shell received input")
        recover = failed["failure"]["recover"]
        self.assertEqual(len(recover), 2, recover)
        self.assertNotIn("再起動コマンドを注入", self.app.log())

        copied = self.app.call("accountBarCopy", id=self.pane, index=0)["copied"]
        self.assertEqual(copied, recover[0]["command"])
        self.assertIn(sid, copied)
        self.type("\x15" + copied + "\r")  # the stray key cleared first
        pid = self.relaunched(f"{self.home}/.claude")
        argv = proc_argv(pid)
        self.assertEqual(argv[argv.index("--resume") + 1], sid)
        self.assertIn(proc_environ(pid).get("CLAUDE_CONFIG_DIR"), (None, f"{self.home}/.claude"))
        self.box_shown()

    def test_a_trust_prompt_on_relaunch_waits_as_first_run(self):
        self.launch()
        self.turn("hello")
        self.configure(trustPrompt=True)
        self.choose("work")
        self.wait_switch("firstRun", "failed", "done", what="the first run")
        self.assertEqual(self.switch()["state"], "firstRun")
        wait_for(lambda: "trust shown" in self.seen(), what="the trust prompt")
        self.type("\r")
        done = self.wait_switch("done", "failed", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        wait_for(lambda: self.switch()["state"] == "idle", SWITCH_CEILING, "idle after the done message")

        # Back to the default account; quitting at the trust prompt ends it.
        before = self.seen().count("trust shown")
        self.choose("")
        wait_for(lambda: self.seen().count("trust shown") > before, SWITCH_CEILING, "the trust prompt again")
        self.assertEqual(self.wait_switch("firstRun", "failed", "done", "idle")["state"], "firstRun")
        self.type("\x1b")
        wait_for(lambda: self.switch()["state"] == "idle", SWITCH_CEILING, "the switch closed")
        self.app.wait_log("再開した claude が終了 (firstRun) — 切替を閉じる")


if __name__ == "__main__":
    unittest.main()
