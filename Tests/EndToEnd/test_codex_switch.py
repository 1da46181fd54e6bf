"""The Codex account switch end to end, "codexAppServer" on: the fake codex
of Tests/fixtures/codex-bridge behind its compiled launcher `codex` runs in
a pane through the pane's shim and relay, against one app-server per home
(~/.codex and a signed-in ~/.codex-work). Choosing work waits for an idle
thread and an empty composer, stops codex with one Ctrl-C, copies the
rollout, points the relay at work's app-server, types the resume line and
sees the new codex bound to the same thread under work. Also a fresh
session (no resume), a conversation begun while pending, a longer rollout
already under work, the same thread open in a second pane, and a trust
dialog on relaunch."""
import glob
import json
import os
import signal
import subprocess
import tempfile
import unittest

from test_account_bar import accounts_tool, prepare
from test_account_switch import SWITCH_CEILING, SwitchSteps, build_launcher, proc_argv, proc_environ, proc_parent
from twdriver import App
from waits import wait_for

FAKE_CODEX = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "codex-bridge",
                          "fake_codex.py")
COMPOSER = "\u203a Ask Codex to do anything"
AUTH = {"auth_mode": "apikey", "OPENAI_API_KEY": "sk-fake"}


class CodexSwitch(SwitchSteps, unittest.TestCase):
    def setUp(self):
        root = self.root = os.path.realpath(tempfile.mkdtemp(prefix="tw-e2e-"))
        self.home = f"{root}/home"
        self.work = f"{self.home}/.codex-work"
        env = prepare(root)
        env.update(XDG_CACHE_HOME=f"{root}/c", OPENAI_API_KEY=None, CODEX_API_KEY=None)
        with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
            f.write("[General]\ncodexAppServer=true\n")
        tool_env = {k: v for k, v in dict(os.environ, **env).items() if v is not None}
        subprocess.run([accounts_tool(), "codex", "add", "work"], env=tool_env, check=True, capture_output=True)
        for folder in (f"{self.home}/.codex", self.work):
            os.makedirs(folder, exist_ok=True)
            with open(f"{folder}/auth.json", "w") as f:
                json.dump(AUTH, f)
        build_launcher(root, "codex", FAKE_CODEX, "FAKE_CODEX_CONFIG")
        self.events, self.fake_log = f"{root}/events", f"{root}/fake.log"
        self.configure()
        self.app = App.start(root=root, extra_env=env)
        self.addCleanup(self.stop)
        self.pane = self.app.first_pane()["id"]
        self.app.wait_screen(self.pane, lambda lines: any("tw$" in l for l in lines), what="the prompt")

    def stop(self):
        failed = self.failed_here()
        if failed:
            print("fake codex:", "\n".join(self.lines(self.fake_log)[-20:]))
            print("events:", "\n".join(self.seen()[-20:]))
        # The app-servers outlive the app by design; these are the test's
        # (read before the app's folder goes).
        served = [int(l.split()[1][4:]) for l in self.lines(self.fake_log) if l.startswith("serve pid=")]
        self.app.stop(failed=failed)
        for pid in served:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def configure(self, **extra):
        with open(f"{self.root}/fake-codex.json", "w") as f:
            json.dump({"composer": True, "log": self.fake_log, "events": self.events, **extra}, f)

    @staticmethod
    def lines(path):
        try:
            with open(path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def seen(self):
        return self.lines(self.events)

    def type(self, text, pane=None):
        self.app.call("type", id=pane or self.pane, text=text)

    def composer_shown(self, pane=None):
        self.app.wait_screen(pane or self.pane, lambda lines: any(l.startswith(COMPOSER) for l in lines),
                             what="the composer")

    def launch(self, pane=None, command="codex"):
        """Runs codex in the pane; its bound thread."""
        before = sum(l.startswith("tui thread=") for l in self.seen())
        self.type(command + "\r", pane)
        wait_for(lambda: sum(l.startswith("tui thread=") for l in self.seen()) > before, what="the UI's thread")
        self.composer_shown(pane)
        view = wait_for(lambda: (lambda v: v if v.get("threadState") == "bound" and v.get("tuiConnected") else None)(
            self.app.call("codex", id=pane or self.pane)), what="the pane's bound thread")
        return view["threadId"]

    def turn(self, prompt):
        before = self.seen().count("turn done")
        self.type(prompt + "\r")
        wait_for(lambda: self.seen().count("turn done") > before, what="the turn's end")

    def rollout(self, folder, thread):
        found = glob.glob(f"{folder}/sessions/20*/*/*/rollout-*-{thread}.jsonl")
        self.assertLessEqual(len(found), 1, found)
        return found[0] if found else None

    def relaunched(self):
        """The launcher pid of the codex started under work."""
        line = wait_for(lambda: [l for l in self.seen() if l.startswith("start pid=") and f"home={self.work} " in l],
                        what="the codex under work")[-1]
        return int(line.split()[1][4:])

    def bar(self):
        """What the pane's account bar shows, refreshed now: its state, kind,
        title, status line, trailing button and the accounts it lets choose."""
        bar = self.app.call("accountBar", id=self.pane, refresh=True)
        model = bar["model"]
        choosable = [e["text"] for e in bar["menu"] if e["enabled"] and e["text"] in ("Default", "work")]
        return (bar["visible"], model["state"], model["kind"], model["title"], bar["shownMessage"], bar["trailing"],
                choosable)

    def test_switch_to_done_resumes_the_thread_under_work(self):
        linger = f"{self.root}/linger"
        self.configure(linger=linger)
        thread = self.launch()
        self.turn("hello")
        source = self.rollout(f"{self.home}/.codex", thread)
        self.assertIsNotNone(source)
        old = self.app.call("codex", id=self.pane)

        # A turn still running keeps the switch pending, with no Ctrl-C.
        self.type("/hold\r")
        wait_for(lambda: self.app.call("codex", id=self.pane).get("status") == "active", what="the thread active")
        self.choose("work")
        pending = self.wait_switch("pending", "failed", "idle")
        self.assertEqual(pending["state"], "pending", pending)
        self.assertIsNone(pending["pendingNote"])
        pin = pending["pin"]
        self.assertEqual((pin["threadId"], pin["rolloutPath"]), (thread, source))
        self.assertEqual((pin["sourceHome"], pin["codexPrecheck"]), ("default", "pending"))
        self.assertNotIn("key 03", self.seen())
        self.assertEqual(self.bar(), (True, "pending", "codex", "Default",
                                      "Will switch to work when the current turn finishes", "cancel",
                                      ["Default", "work"]))

        # The bar stays Codex's through every step, codex running or not.
        open(linger, "w").close()
        self.app.call("accountSwitch", id=self.pane, holdPlacement=True)
        self.type("done\r")  # ends the held turn; this one ends by itself
        wait_for(lambda: "exit" in self.seen(), what="codex told to exit")
        self.assertEqual(self.switch()["state"], "exiting")
        self.assertEqual(self.bar(), (True, "exiting", "codex", "Default", "Exiting codex\u2026", "hidden", []))
        os.unlink(linger)
        wait_for(lambda: self.switch()["heldPlacements"] > 0, SWITCH_CEILING, "the placement held")
        self.assertEqual(self.bar(), (True, "finalizing", "codex", "work", "Resuming as work\u2026", "hidden", []))
        self.app.call("accountSwitch", id=self.pane, holdPlacement=False)

        done = self.wait_switch("done", "failed", "idle", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        self.assertEqual(self.bar(), (True, "done", "codex", "work", "Switched to work", "hidden", []))
        seen = self.seen()
        self.assertEqual(seen.count("key 03"), 1, "one Ctrl-C")
        self.assertEqual(seen[seen.index("key 03") + 1], "exit")
        log = self.app.log()
        for line in ("pending(codex) pid=", "Ctrl-C を送った(codex)", "再起動コマンドを注入(codex)", "done(codex) pid="):
            self.assertIn(line, log)

        # The rollout copied byte for byte to the same place under work.
        target = self.rollout(self.work, thread)
        self.assertEqual(target, self.work + source[len(f"{self.home}/.codex"):])
        with open(source, "rb") as s, open(target, "rb") as t:
            self.assertEqual(t.read(), s.read())

        # The new codex: the typed line's, under work, on the same thread
        # through the pane's relay, now forwarding to work's app-server.
        pid = self.relaunched()
        self.assertEqual(proc_environ(pid).get("CODEX_HOME"), self.work)
        argv = proc_argv(pid)
        self.assertEqual(argv[:3], [f"{self.root}/bin/codex", "resume", thread])
        relay = f"{self.root}/c/tarnwick/codex/e2e/p-{self.pane.replace('-', '').lower()[:8]}.sock"
        self.assertEqual(argv[3:], ["--remote", f"unix://{relay}"])
        with open(f"/proc/{proc_parent(pid)}/comm") as f:
            self.assertEqual(f.read().strip(), "zsh", "the new codex runs below the shell")
        view = self.app.call("codex", id=self.pane)
        self.assertEqual((view["threadId"], view["tuiConnected"]), (thread, True))
        self.assertEqual(view["upstream"], pin["targetServer"])
        self.assertNotEqual(view["upstream"], old["upstream"])
        self.assertIn(f"tui thread={thread} home={self.work}", self.seen())

        wait_for(lambda: self.switch()["state"] == "idle", SWITCH_CEILING, "idle after the done message")
        self.assertEqual(self.bar(), (True, "idle", "codex", "work", "", "hidden", ["Default", "work"]))

    def test_a_fresh_session_relaunches_without_resume(self):
        first = self.launch()
        self.choose("work")
        done = self.wait_switch("done", "failed", "idle", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        self.app.wait_log(" (会話なし: resume 無しで起動)")
        pid = self.relaunched()
        self.assertNotIn("resume", proc_argv(pid))
        self.assertEqual(proc_environ(pid).get("CODEX_HOME"), self.work)
        view = self.app.call("codex", id=self.pane)
        self.assertNotEqual(view["threadId"], first, "a new thread under work")
        self.assertEqual(glob.glob(f"{self.work}/sessions/20*"), [], "nothing placed")

    def test_a_conversation_begun_while_pending_restarts_the_switch_with_it(self):
        thread = self.launch()
        self.type("hi")  # a typed composer keeps the switch pending
        self.composer_shown_with("hi")
        self.choose("work")
        pending = self.wait_switch("pending", "failed", "idle")
        self.assertEqual((pending["state"], pending["pin"]["rolloutPath"]), ("pending", None), pending)
        self.type("\r")
        done = self.wait_switch("done", "failed", "idle", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        log = self.app.log()
        self.assertIn("予約中に会話が始まった", log)
        self.assertIn("取消 (会話が始まった)", log)
        self.assertIsNotNone(self.rollout(self.work, thread))
        argv = proc_argv(self.relaunched())
        self.assertEqual(argv[argv.index("resume") + 1], thread)

    def composer_shown_with(self, text):
        self.app.wait_screen(self.pane, lambda lines: any(l.startswith("\u203a " + text) for l in lines),
                             what=f"{text!r} in the composer")

    def test_checks_that_stop_the_switch_before_codex_is_touched(self):
        other = self.app.call("split", id=self.pane)["id"]
        self.app.wait_screen(other, lambda lines: any("tw$" in l for l in lines), what="the second prompt")
        thread = self.launch()
        self.turn("hello")
        source = self.rollout(f"{self.home}/.codex", thread)

        # A longer copy of the thread already under work.
        target = self.work + source[len(f"{self.home}/.codex"):]
        os.makedirs(os.path.dirname(target))
        with open(source, "rb") as s, open(target, "wb") as t:
            t.write(s.read() + b'{"type":"response_item","payload":{}}\n')
        self.choose("work")
        failed = self.wait_switch("failed", "pending", "done", "idle")
        self.assertEqual(failed["state"], "failed", failed)
        self.assertIn("切替先で同じ会話が先へ進んでいる", failed["failure"]["reason"])
        self.assertEqual(self.switch()["failure"]["recover"], [], "nothing to recover before the hand-over")
        self.assertEqual(self.bar(), (True, "failed", "codex", "Default",
                                      "Couldn't switch: " + failed["failure"]["reason"], "details", []))
        self.app.call("accountSwitch", id=self.pane, dismiss=True)
        os.unlink(target)

        # The same thread open in a second pane.
        self.assertEqual(self.launch(other, f"codex resume {thread}"), thread)
        self.choose("work")
        self.app.wait_log("取消 (同じ会話が別ペインで開いている)", SWITCH_CEILING)
        self.assertEqual(self.switch()["state"], "idle")
        self.assertNotIn("key 03", self.seen(), "neither codex was stopped")

    def test_a_trust_dialog_on_relaunch_waits_as_first_run(self):
        self.launch()
        self.turn("hello")
        self.configure(trust=True)
        self.choose("work")
        first = self.wait_switch("firstRun", "failed", "done", "idle", what="the first run")
        self.assertEqual(first["state"], "firstRun", first)
        self.assertEqual(self.bar()[:5], (True, "firstRun", "codex", "work",
                                          "First run shows the folder trust prompt. Review it and press Enter to "
                                          "continue (Enter = Yes, continue)"))
        wait_for(lambda: "trust shown" in self.seen(), what="the trust dialog")
        self.type("\r")
        done = self.wait_switch("done", "failed", "idle", what="the switch to end")
        self.assertEqual(done["state"], "done", done)


if __name__ == "__main__":
    unittest.main()
