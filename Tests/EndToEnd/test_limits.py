"""The real program under faults: termination signals with several windows
open, a settings file that is not a file, and new tabs once the descriptors
run out."""
import json
import os
import resource
import signal
import subprocess
import tempfile
import time
import unittest

from twdriver import App
from waits import CEILING, wait_for

# The descriptors a shell start leaves to the application.
HEADROOM = 32


def write_saved_windows(root, windows):
    """A settings file holding `windows` (lists of saved tabs) as the saved
    windows, written the way the settings store quotes a string."""
    text = json.dumps(windows, separators=(",", ":"))
    quoted = '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    folder = f"{root}/config/tarnwick"
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(f"{folder}/tarnwick.conf", "w", encoding="utf-8") as f:
        f.write(f"[General]\nsavedWindows={quoted}\n")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class SignalsQuitEveryWindow(unittest.TestCase):
    """One signal used to hide one window ("close button") and leave the
    process running; it must quit through the final steps, whatever the
    number of windows."""

    def test_one_signal_quits_three_restored_windows(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.quit_with(sig)

    def quit_with(self, sig):
        app = App.start(second=False, wait=False)
        failed = [True]
        self.addCleanup(lambda: app.stop(failed=failed[0]))
        home = app.env["HOME"]
        write_saved_windows(app.root, [[{"cwd": home}], [{"cwd": home}], [{"cwd": home, "name": "third"}]])
        app.wait_listening()

        def kept_panes():
            panes = app.call("panes")["panes"]
            return panes if len(panes) == 3 and all(p["keeper"] and p["tty"] for p in panes) else None
        panes = wait_for(kept_panes, CEILING, "three kept panes")
        self.assertEqual(len(app.call("windows")["windows"]), 3)
        metas = [wait_for(lambda p=p: app.keeper_meta(p["keeper"]), CEILING, "a keeper's meta") for p in panes]

        app.proc.send_signal(sig)
        try:
            app.proc.wait(timeout=CEILING)
        except subprocess.TimeoutExpired:
            self.fail(f"still running after {sig.name}\n{app.log()}")
        log = app.log()
        self.assertIn(f"app: signal {int(sig)}", log)
        self.assertIn("app: quit", log)
        self.assertIn("tabs: save[willTerminate]", log)
        self.assertNotIn("window hidden", log)
        for meta in metas:
            self.assertTrue(alive(meta["keeperPid"]), f"keeper {meta['keeperPid']} ended with the app")
        failed[0] = False


class SignalWithTheFirstRunWindowOpen(unittest.TestCase):
    """The first-run window belonged to an object the application object
    deletes after itself: SIGTERM with it open ended in SIGSEGV."""

    def test_sigterm_exits_cleanly(self):
        app = App.start(second=False, onboarding=True)
        failed = [True]
        self.addCleanup(lambda: app.stop(failed=failed[0]))
        wait_for(lambda: app.call("onboardingView").get("visible"), CEILING, "the first-run window")
        app.proc.send_signal(signal.SIGTERM)
        try:
            status = app.proc.wait(timeout=CEILING)
        except subprocess.TimeoutExpired:
            self.fail(f"still running after SIGTERM\n{app.log()}")
        self.assertEqual(status, 0, app.log())
        failed[0] = False


class ASettingsFileThatIsNotAFile(unittest.TestCase):
    """A named pipe for tarnwick.conf hung the launch for ever (no window, no
    test socket): moving a damaged file aside opened it blocking. It reads
    as absent now, and it stays in place through the launch and a write."""

    def test_the_window_opens_and_the_file_is_left_alone(self):
        for kind in ("a named pipe", "a link to /dev/zero"):
            with self.subTest(kind=kind):
                self.launch_with(kind)

    def launch_with(self, kind):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        conf = f"{root}/config/tarnwick/tarnwick.conf"
        os.makedirs(os.path.dirname(conf), mode=0o700)
        if kind == "a named pipe":
            os.mkfifo(conf, 0o600)
        else:
            os.symlink("/dev/zero", conf)
        before = os.lstat(conf)
        start = time.monotonic()
        app = App.start(second=False, root=root, wait=False)
        failed = [True]
        self.addCleanup(lambda: app.stop(failed=failed[0]))

        def windows():
            try:
                return app.call("windows", timeout=1.0)["windows"]
            except OSError:
                self.assertIsNone(app.proc.poll(), app.log())
                return None
        self.assertTrue(wait_for(windows, 15, "a window and the test socket"))
        self.assertLess(time.monotonic() - start, 15)
        app.call("setRenderer", value="cpu")
        after = os.lstat(conf)
        self.assertEqual((after.st_ino, after.st_mode), (before.st_ino, before.st_mode))
        self.assertEqual(os.listdir(os.path.dirname(conf)), ["tarnwick.conf"])
        failed[0] = False


class ShellsThatCannotStart(unittest.TestCase):
    """Out of descriptors, a new tab used to stay blank with nothing logged
    while "newTab" answered as if all was well; and once the shells had taken
    the last descriptors, the toolkit's next pooled thread aborted the whole
    process."""

    def setUp(self):
        self.app = App.start()
        self.addCleanup(lambda: self.app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))

    def test_every_new_tab_runs_a_shell_or_says_why_not(self):
        self.app.first_pane()
        # Room for a few shells beyond the descriptors the application keeps.
        pid = self.app.proc.pid
        cap = len(os.listdir(f"/proc/{pid}/fd")) + HEADROOM + 12
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (cap, cap))
        replies = [self.app.call("newTab") for _ in range(20)]
        failed = [r for r in replies if r.get("startError")]
        self.assertTrue(failed, f"no start failed under {cap} descriptors: {replies}")
        self.assertTrue(any(r["tty"] for r in replies), f"no shell started under {cap} descriptors: {replies}")
        for reply in replies:
            self.assertIn("id", reply)
            self.assertTrue(bool(reply["tty"]) != bool(reply.get("startError")), reply)
        # The log is written on its own thread.
        lines = [f"pane: start failed /bin/sh pane={r['id']}: {r['startError']}" for r in failed]
        wait_for(lambda: all(line in self.app.log() for line in lines), CEILING, "a log line per failed start")
        panes = {p["id"]: p for p in self.app.call("panes")["panes"]}
        for reply in failed:
            self.assertEqual(panes[reply["id"]]["startError"], reply["startError"])
            self.app.wait_screen(reply["id"], lambda lines: any("could not start" in l for l in lines))
        # The toolkit still finds descriptors for its own threads and pipes.
        self.assertIsNone(self.app.proc.poll(), self.app.log())


if __name__ == "__main__":
    unittest.main()
