"""Kept sessions of the real program: shells that outlive the application,
reattach after a broken stream, and end only when their pane closes."""
import json
import os
import shutil
import signal
import tempfile
import unittest

from twdriver import App
from waits import CEILING, wait_for

LOOP = "for i in $(seq 1 3000); do echo $i; sleep 0.01; done\r"


def alive(pid):
    """Running and not a zombie."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


class KeptSessions(unittest.TestCase):
    def setUp(self):
        self.keeper_dir = tempfile.mkdtemp(prefix="tw-keeper-")
        self.app = App.start(keeper_dir=self.keeper_dir)
        self.addCleanup(lambda: shutil.rmtree(self.keeper_dir, ignore_errors=True))
        self.addCleanup(lambda: self.app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))

    def sessions(self):
        return f"{self.keeper_dir}/s"

    def kept_pane(self, app=None, keeper_id=None, timeout=CEILING, prompt=True):
        app = app or self.app

        def find():
            for p in app.call("panes")["panes"]:
                if p["keeper"] and (keeper_id is None or p["keeper"] == keeper_id) and p["tty"]:
                    return p
            return None
        pane = wait_for(find, timeout, f"a pane kept by {keeper_id or 'a keeper'}")
        # Keys typed before the restored screen has passed the view are dropped.
        if prompt:
            app.wait_screen(pane["id"], lambda lines: any(l.rstrip().endswith(("$", "#")) for l in lines),
                            timeout=timeout)
        return pane

    def numbers(self, app, pane_id):
        lines = app.call("history", id=pane_id, tail=20000)["tail"]
        return [int(l) for l in (line.strip() for line in lines) if l.isdigit()]

    def wait_loop_done(self, app, pane_id):
        # 3000 forks of sleep: minutes on a busy machine.
        wait_for(lambda: self.numbers(app, pane_id)[-1:] == [3000], 600, "the loop to reach 3000")

    def last_number(self, app, pane_id):
        found = self.numbers(app, pane_id)
        return found[-1] if found else 0

    def test_killed_app_restarts_into_the_same_session_with_every_line_once(self):
        pane = self.kept_pane()
        kid = pane["keeper"]
        self.assertEqual(pane["terminalStateVersion"], 1)
        self.app.call("type", id=pane["id"], text=LOOP)
        # Killed once the loop is well under way: lines before, during and
        # after the kill (3000 forks of sleep 0.01 take at least 30 s).
        wait_for(lambda: self.last_number(self.app, pane["id"]) >= 200, 120, "the loop to pass 200")
        self.assertLess(self.last_number(self.app, pane["id"]), 3000)
        self.app.proc.send_signal(signal.SIGKILL)
        self.app.proc.wait()
        meta = self.app.keeper_meta(kid)
        self.assertTrue(meta and alive(meta["keeperPid"]), "the keeper outlives the application")

        self.app = App.start(keeper_dir=self.keeper_dir, root=self.app.root)
        back = self.kept_pane(keeper_id=kid, prompt=False)
        self.wait_loop_done(self.app, back["id"])
        self.assertEqual(self.numbers(self.app, back["id"]), list(range(1, 3001)))

    def test_reconnect_mid_loop_loses_and_doubles_nothing(self):
        pane = self.kept_pane()
        self.app.call("type", id=pane["id"], text=LOOP)
        wait_for(lambda: self.last_number(self.app, pane["id"]) >= 200, 120, "the loop to pass 200")
        self.assertEqual(self.app.call("keeperReconnect", id=pane["id"]), {"ok": True})
        self.app.wait_log("接続断 → 再アタッチ")
        self.wait_loop_done(self.app, pane["id"])
        self.assertEqual(self.numbers(self.app, pane["id"]), list(range(1, 3001)))
        self.assertEqual(self.kept_pane(keeper_id=pane["keeper"], prompt=False)["id"], pane["id"])

    def test_killed_keeper_closes_its_pane(self):
        pane = self.kept_pane()
        meta = self.app.keeper_meta(pane["keeper"])
        os.kill(meta["keeperPid"], signal.SIGKILL)
        wait_for(lambda: all(p["id"] != pane["id"] for p in self.app.call("panes")["panes"]), CEILING,
                 "the pane to close")

    def test_closing_ends_the_session_and_quitting_keeps_it(self):
        first = self.kept_pane()
        added = self.app.call("split", id=first["id"])["id"]
        second = wait_for(lambda: [p for p in self.app.call("panes")["panes"]
                                   if p["keeper"] and p["tty"] and p["id"] == added], 15, "a second pane")[0]
        for p in (first, second):
            self.app.call("type", id=p["id"], text="sleep 1000\r")
        wait_for(lambda: len(self.sleepers()) == 2, CEILING, "two sleeps")
        closed_meta = self.app.keeper_meta(first["keeper"])
        self.assertEqual(self.app.call("closePane", id=first["id"]), {"ok": True})
        wait_for(lambda: not alive(closed_meta["keeperPid"]) and not alive(closed_meta["pid"]), CEILING,
                 "the closed pane's keeper and shell to end")
        self.assertTrue(os.path.exists(f"{self.sessions()}/{first['keeper']}.closed"))
        wait_for(lambda: len(self.sleepers()) == 1, CEILING, "the closed pane's sleep to end")
        # Reaped on the app's own time: a keeper can sit dead a moment first.
        wait_for(lambda: self.zombies() == [], CEILING, "the app to reap the keepers it started")

        kept_meta = self.app.keeper_meta(second["keeper"])
        self.app.proc.send_signal(signal.SIGTERM)
        self.app.proc.wait(timeout=CEILING)
        # The keeper has seen its client go before it is asked to have stayed.
        wait_for(lambda: "client drop: " in self.keeper_log(second["keeper"]), CEILING,
                 "the kept pane's keeper to see the application go")
        self.assertTrue(alive(kept_meta["keeperPid"]))
        self.assertEqual(len(self.sleepers()), 1, "quitting leaves the running sleep alone")
        self.assertFalse(os.path.exists(f"{self.sessions()}/{second['keeper']}.closed"))

    def keeper_log(self, keeper_id):
        try:
            with open(f"{self.sessions()}/{keeper_id}.log", encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def sleepers(self):
        """`sleep 1000` processes started by this test's shells."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmd = f.read().split(b"\0")
                with open(f"/proc/{pid}/environ", "rb") as f:
                    env = f.read()
            except OSError:
                continue
            if cmd[:2] == [b"sleep", b"1000"] and self.app.root.encode() in env and alive(int(pid)):
                found.append(int(pid))
        return found

    def zombies(self):
        out = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] == "Z" and int(fields[1]) == self.app.proc.pid:
                out.append(int(pid))
        return out


if __name__ == "__main__":
    unittest.main()
