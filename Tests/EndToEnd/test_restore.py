"""Saved windows of the real program: a normal instance is ended by SIGTERM
and started again on the same folders; its windows, tabs, splits and kept
shells come back."""
import re
import signal
import time
import unittest

from twdriver import App
from waits import CEILING, wait_for


def without_frames(state):
    """The saved state with window frames dropped and ratios rounded: the
    window manager may move a window, and a divider lands on whole pixels."""
    def layout(node):
        if "split" in node:
            s = dict(node["split"])
            s["ratio"] = round(s["ratio"], 1)
            s["first"], s["second"] = layout(s["first"]), layout(s["second"])
            return {"split": s}
        return node
    out = []
    for window in state:
        tabs = []
        for tab in window:
            tab = {k: v for k, v in tab.items() if k != "windowFrame"}
            if "layout" in tab:
                tab["layout"] = layout(tab["layout"])
            tabs.append(tab)
        out.append(tabs)
    return out


def saved_leaves(state):
    """Every pane record of a saved state, in tab and leaf order."""
    leaves = []

    def collect(node):
        if "split" in node:
            collect(node["split"]["first"])
            collect(node["split"]["second"])
        else:
            leaves.append(node["pane"])
    for window in state:
        for tab in window:
            if "layout" in tab:
                collect(tab["layout"])
    return leaves


class SavedWindows(unittest.TestCase):
    def setUp(self):
        self.app = App.start(second=False)
        self.addCleanup(lambda: self.app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))

    def kept(self, pane_id, timeout=CEILING):
        def find():
            for p in self.app.call("panes")["panes"]:
                if p["id"] == pane_id and p["keeper"] and p["tty"]:
                    return p
            return None
        pane = wait_for(find, timeout, f"pane {pane_id} kept by a keeper")
        self.app.wait_screen(pane_id, lambda lines: any(l.rstrip().endswith(("$", "#")) for l in lines), timeout)
        return pane

    def shell_pid(self, pane_id, marker):
        self.app.call("type", id=pane_id, text=f"echo {marker}=$$\r")
        pattern = re.compile(rf"^{marker}=(\d+)\s*$")
        lines = self.app.wait_screen(pane_id, lambda ls: any(pattern.match(l) for l in ls))
        return next(int(pattern.match(l).group(1)) for l in lines if pattern.match(l))

    def test_sigterm_and_relaunch_bring_back_layout_ids_and_shells(self):
        first = self.app.first_pane()["id"]
        right = self.app.call("split", id=first)["id"]
        other = self.app.call("newTab")["id"]
        self.assertEqual(self.app.call("groupCreate", id=other, name="web").get("groupName"), "web")
        ids = [first, right, other]
        before = {i: self.kept(i) for i in ids}
        pids = {i: self.shell_pid(i, "BEFORE") for i in ids}
        time.sleep(2)  # past the one-second save debounce
        state = self.app.call("saveState")
        self.assertEqual(self.app.call("restoreTabs", tabs=state), {"error": "restoreTabs is e2e-only"})
        self.assertEqual(len(state), 1)
        self.assertEqual(len(state[0]), 2)
        self.assertEqual(state[0][1].get("groupName"), "web")

        self.app.proc.send_signal(signal.SIGTERM)
        self.app.proc.wait(timeout=10)
        self.assertIn("tabs: save[willTerminate]", self.app.log())
        self.app = App.start(second=False, root=self.app.root)

        after = {i: self.kept(i) for i in ids}
        self.assertEqual({i: p["keeper"] for i, p in after.items()}, {i: p["keeper"] for i, p in before.items()})
        self.assertEqual(sorted(p["id"] for p in self.app.call("panes")["panes"]), sorted(ids))
        self.assertIn("tabs: launch restored(visible)", self.app.log())
        for i in ids:
            self.assertEqual(self.shell_pid(i, "AFTER"), pids[i], f"pane {i} reattached to its own shell")
        self.assertEqual(without_frames(self.app.call("saveState")), without_frames(state))

    def test_a_quit_right_after_a_restore_keeps_every_keeper(self):
        first = self.app.first_pane()["id"]
        other = self.app.call("newTab")["id"]
        right = self.app.call("split", id=other)["id"]
        ids = [first, other, right]
        before = {i: self.kept(i) for i in ids}
        pids = {i: self.shell_pid(i, "SHELL") for i in ids}
        self.app.call("type", id=right, text="sleep 1000 & echo SLEEP=$!\r")
        pattern = re.compile(r"^SLEEP=(\d+)\s*$")
        lines = self.app.wait_screen(right, lambda ls: any(pattern.match(l) for l in ls))
        sleeper = next(int(pattern.match(l).group(1)) for l in lines if pattern.match(l))
        # The split tab goes to the background: its panes are not laid out
        # at the next launch until it is selected.
        self.app.call("selectTab", id=first)
        time.sleep(2)  # past the one-second save debounce
        self.app.proc.send_signal(signal.SIGTERM)
        self.app.proc.wait(timeout=10)

        # Restored, and saved before any background pane reattached: every
        # leaf names its keeper. A quit right then keeps them all.
        self.app = App.start(second=False, root=self.app.root)
        def restored():
            found = saved_leaves(self.app.call("saveState"))
            return found if len(found) == 3 else None
        leaves = wait_for(restored, CEILING, "the restored window's three panes")
        self.assertEqual({l["paneId"]: l.get("keeper") for l in leaves},
                         {i: p["keeper"] for i, p in before.items()})
        self.app.proc.send_signal(signal.SIGTERM)
        self.app.proc.wait(timeout=10)

        self.app = App.start(second=False, root=self.app.root)
        after = {i: self.kept(i) for i in ids}
        self.assertEqual({i: p["keeper"] for i, p in after.items()}, {i: p["keeper"] for i, p in before.items()})
        for i in ids:
            self.assertEqual(self.shell_pid(i, "AGAIN"), pids[i], f"pane {i} reattached to its own shell")
        with open(f"/proc/{sleeper}/stat", encoding="ascii") as f:
            self.assertEqual(int(f.read().rsplit(")", 1)[1].split()[1]), pids[right], "sleep still the shell's child")
        time.sleep(10)  # room for a recovery of a keeper taken for unclaimed
        self.assertEqual(sorted(p["id"] for p in self.app.call("panes")["panes"]), sorted(ids))

    def test_sighup_runs_the_final_steps(self):
        self.app.first_pane()
        self.app.proc.send_signal(signal.SIGHUP)
        self.app.proc.wait(timeout=10)
        log = self.app.log()
        self.assertIn("app: signal 1", log)
        self.assertIn("tabs: save[willTerminate]", log)


class RestoreTabsCommand(unittest.TestCase):
    def setUp(self):
        self.app = App.start()
        self.addCleanup(lambda: self.app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))

    def test_saved_tabs_build_windows_in_the_test_instance(self):
        self.app.first_pane()
        home = self.app.env["HOME"]
        tabs = [
            [{"cwd": home, "windowFrame": "{{-30000, -30000}, {800, 600}}"},
             {"layout": {"split": {"vertical": True, "ratio": 0.3, "first": {"pane": {"cwd": home}},
                                   "second": {"pane": {"cwd": "/nonexistent"}}}}}],
            [],
            [{"name": "solo", "cwd": home}],
        ]
        self.assertEqual(self.app.call("restoreTabs", tabs=tabs), {"built": 3})
        state = self.app.call("saveState")
        self.assertEqual([len(w) for w in state], [1, 2, 1])
        # The frame on no screen was not used; the pane whose folder is gone starts at home.
        self.assertNotEqual(state[1][0]["windowFrame"], "{{-30000, -30000}, {800, 600}}")
        leaves = state[1][1]["layout"]["split"]
        self.assertNotIn("cwd", leaves["second"]["pane"])
        gone = leaves["second"]["pane"]["paneId"]
        self.app.wait_screen(gone, lambda lines: any(l.rstrip().endswith(("$", "#")) for l in lines))
        self.app.call("type", id=gone, text="pwd\r")
        self.app.wait_screen(gone, lambda lines: home in [l.strip() for l in lines])
        self.assertEqual(round(leaves["ratio"], 1), 0.3)
        for bad in ([[{"cwd": 1}]], {"not": "an array"}, [[{"layout": {"pane": {}, "split": {}}}]]):
            self.assertEqual(self.app.call("restoreTabs", tabs=bad), {"error": "bad tabs payload"})


if __name__ == "__main__":
    unittest.main()
