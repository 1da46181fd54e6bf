"""Saved windows of the real program: a normal instance is ended by SIGTERM
and started again on the same folders; its windows, tabs, splits and kept
shells come back, and so does a tab holding every pane kind, its unsaved
documents dirty; an unreadable layout is kept and the user told once; a
second session on the same folders gives way and the tabs stay as they were."""
import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

from test_limits import write_saved_windows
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
        self.assertEqual([t.get("selected") for t in state[0]], [None, True], "the shown tab is marked")

        self.app.proc.send_signal(signal.SIGTERM)
        self.app.proc.wait(timeout=10)
        self.app.wait_log("tabs: save[willTerminate]")
        self.app = App.start(second=False, root=self.app.root)

        after = {i: self.kept(i) for i in ids}
        self.assertEqual({i: p["keeper"] for i, p in after.items()}, {i: p["keeper"] for i, p in before.items()})
        self.assertEqual(sorted(p["id"] for p in self.app.call("panes")["panes"]), sorted(ids))
        self.app.wait_log("tabs: launch restored(visible)")
        self.assertEqual(self.app.call("windows")["windows"][0]["active"], 1, "the tab shown at the quit is shown")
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

    def test_a_folder_whose_name_is_not_utf8_comes_back_after_a_relaunch(self):
        # Found by trying it: the periodic save threw on such a folder and
        # aborted the application, and every relaunch too while the kept
        # shell stayed there.
        self.app.stop()
        self.app = App.start(second=False, extra_env={"SHELL": "/bin/bash"})
        pane = self.app.first_pane()["id"]
        self.kept(pane)
        os.mkdir(os.path.join(os.fsencode(self.app.root), b"bad\xff"))
        self.app.call("type", id=pane, text=f"cd -- $'{self.app.root}/bad\\xff' && echo IN=$?\r")
        self.app.wait_screen(pane, lambda lines: any(l.strip() == "IN=0" for l in lines))
        exact = f"{self.app.root}/bad%FF"

        def saved_folder():
            leaf = saved_leaves(self.app.call("saveState"))[0]
            return leaf.get("exactBytes", {}).get("cwd") == exact and leaf
        leaf = wait_for(saved_folder, CEILING, "the folder in the saved layout")
        self.assertEqual(leaf["cwd"], f"{self.app.root}/bad\ufffd", "what an older build reads")
        wait_for(lambda: any("tabs: save[debounce]" in l and "bad\ufffd" in l
                             for l in self.app.log().splitlines()), CEILING, "a save naming the folder")
        self.assertIsNone(self.app.proc.poll(), "the application runs on")

        self.app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.proc.wait(timeout=10), 0)
        self.app.stop(remove=False)
        self.app = App.start(second=False, root=self.app.root, extra_env={"SHELL": "/bin/bash"})
        self.kept(pane)
        # Known from the saved layout before the shell reports it again.
        self.assertEqual(saved_leaves(self.app.call("saveState"))[0].get("exactBytes", {}).get("cwd"), exact)
        # Text sent while the keeper's replay is still parsed is not for the
        # shell; the restored prompt shows before the replay has passed.
        wait_for(lambda: sum("restore: grid release" in l and "by replay" in l
                             for l in self.app.log().splitlines()) >= 2, CEILING, "the replay passed")
        self.app.call("type", id=pane, text="echo \"AT:$(pwd | od -An -c | tr -d ' \\n')\"\r")
        self.app.wait_screen(pane, lambda lines: any(l.strip() == f"AT:{self.app.root}/bad377\\n" for l in lines),
                             what="the folder's last byte, 377 in octal")

    def test_a_second_session_on_the_same_folders_gives_way_and_the_tabs_stay(self):
        """Two sessions (each its own runtime folder) on one data folder each
        restored the saved tabs and took the other's kept shells for lost
        ones: the tabs multiplied at every launch (8, 26, 73)."""
        first = self.app.first_pane()["id"]
        ids = [first, self.app.call("newTab")["id"]]
        before = {i: self.kept(i) for i in ids}
        time.sleep(2)  # past the one-second save debounce
        os.makedirs(f"{self.app.root}/run-other", mode=0o700)
        second = App.start(second=False, root=self.app.root, wait=False,
                           extra_env={"XDG_RUNTIME_DIR": f"{self.app.root}/run-other",
                                      "TARNWICK_TEST_SOCKET": f"{self.app.root}/sock/other.sock"})
        self.addCleanup(lambda: second.stop(remove=False))
        self.assertEqual(second.proc.wait(timeout=CEILING), 0)
        self.app.wait_log(f"is in use by tarnwick, pid {self.app.proc.pid}")

        self.app.proc.send_signal(signal.SIGTERM)
        self.app.proc.wait(timeout=10)
        self.app = App.start(second=False, root=self.app.root)
        after = {i: self.kept(i) for i in ids}
        self.assertEqual({i: p["keeper"] for i, p in after.items()}, {i: p["keeper"] for i, p in before.items()})
        time.sleep(4)  # past the recovery of unclaimed kept sessions, 3 s after the launch
        self.assertEqual(sorted(p["id"] for p in self.app.call("panes")["panes"]), sorted(ids))

    def test_sighup_runs_the_final_steps(self):
        self.app.first_pane()
        self.app.proc.send_signal(signal.SIGHUP)
        self.app.proc.wait(timeout=10)
        log = self.app.log()
        self.assertIn("app: signal 1", log)
        self.assertIn("tabs: save[willTerminate]", log)


def kinds(state):
    """The kinds of a saved state's leaves, in tab and leaf order."""
    names = ("code", "markdown", "browser", "tree", "git")
    return [next((k for k in names if leaf.get(k)), "terminal") for leaf in saved_leaves(state)]


def git_repo(folder):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t")
    for args in (["init", "-q"], ["add", "."], ["commit", "-q", "-m", "first"]):
        subprocess.run(["git", *args], cwd=folder, env=env, check=True)


def write_draft(root, draft_id, text, original):
    folder = f"{root}/data/tarnwick/markdown-drafts"
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(f"{folder}/{draft_id}.md", "w", encoding="utf-8") as f:
        f.write(text)
    with open(f"{folder}/{draft_id}.json", "w", encoding="utf-8") as f:
        json.dump({"updatedAt": 800000000.0, "originalPath": original, "reason": "hotexit"}, f)


class EveryPaneKind(unittest.TestCase):
    """A tab with a terminal, a code editor and a markdown file each holding
    an unsaved edit, an untitled markdown pane, a browser, a git tree and an
    agent tree."""

    def test_a_signal_and_a_relaunch_bring_the_tab_back_whole(self):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        home = os.path.realpath(f"{root}/home")
        os.makedirs(home, mode=0o700)
        with open(f"{home}/a.py", "w", encoding="utf-8") as f:
            f.write("print(1)\n")
        with open(f"{home}/page.html", "w", encoding="utf-8") as f:
            f.write("<title>page</title>")
        git_repo(home)
        with open(f"{home}/notes.md", "w", encoding="utf-8") as f:
            f.write("# Notes\n")
        code_draft, md_draft, notes_draft = (str(uuid.uuid4()).upper() for _ in range(3))
        write_draft(root, code_draft, "print(2)\n", f"{home}/a.py")
        write_draft(root, notes_draft, "# Notes\n\nedited\n", f"{home}/notes.md")
        shell = str(uuid.uuid4()).upper()

        def leaf(**fields):
            return {"pane": {"paneId": str(uuid.uuid4()).upper(), **fields}}

        def split(first, second, vertical=True):
            return {"split": {"vertical": vertical, "ratio": 0.5, "first": first, "second": second}}
        layout = split(
            split({"pane": {"cwd": home, "paneId": shell}},
                  leaf(cwd=home, code=True, codeRoot=home, codeOpen=[f"{home}/a.py"],
                       codeActivePath=f"{home}/a.py", codeDrafts={f"{home}/a.py": code_draft}), vertical=False),
            split(split(leaf(cwd=home, markdown=True, markdownDraft=md_draft),
                        leaf(cwd=home, browser=True, browserURL=f"file://{home}/page.html"), vertical=False),
                  split(leaf(git=True, gitRepo=home, treeSource=shell),
                        split(leaf(tree=True, treeSource=shell),
                              leaf(cwd=home, markdown=True, markdownPath=f"{home}/notes.md",
                                   markdownDraft=notes_draft)))))
        write_saved_windows(root, [[{"name": "seven", "cwd": home, "layout": layout}]])
        every = ["terminal", "code", "markdown", "browser", "git", "tree", "markdown"]
        notes = saved_leaves([[{"layout": layout}]])[6]["paneId"]

        def edited(pane):
            state = app.call("mdstate", id=pane)
            return state.get("dirty") and "edited" in state.get("content", "") and state

        app = App.start(second=False, root=root)
        self.addCleanup(lambda: app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))
        code = layout["split"]["first"]["split"]["second"]["pane"]["paneId"]
        wait_for(lambda: kinds(app.call("saveState")) == every, CEILING, "the seeded tab rebuilt")
        dirty = wait_for(lambda: (s := app.call("codestate", id=code)).get("dirty") and s, CEILING, "the draft")
        self.assertEqual(dirty["open"], [f"{home}/a.py"])
        wait_for(lambda: edited(notes), CEILING, "the markdown draft")
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.proc.wait(timeout=20), 0)
        log = app.log()
        self.assertIn("app: signal 15", log)
        self.assertIn("tabs: save[willTerminate]", log)
        self.assertNotIn("left out of the save", log)

        app.stop(remove=False)
        app = App.start(second=False, root=root)
        state = wait_for(lambda: (s := app.call("saveState")) and kinds(s) == every and s, CEILING,
                         "the tab after the relaunch")
        self.assertNotIn("quarantined", app.log())
        self.assertNotIn("SALVAGED", app.log())
        self.assertEqual([[t.get("name") for t in w] for w in state], [["seven"]])
        again = wait_for(lambda: (s := app.call("codestate", id=code)).get("dirty") and s, CEILING,
                         "the code document dirty again")
        self.assertEqual(again["title"], "a.py \u2022")
        wait_for(lambda: edited(notes), CEILING, "the markdown document dirty again")
        leaves = saved_leaves(state)
        self.assertEqual(leaves[2].get("markdownDraft"), md_draft, "the empty untitled pane keeps its draft id")
        self.assertEqual(leaves[3].get("browserDevice"), "pc")

    def test_the_first_snapshot_of_each_kind_passes_the_launch_check(self):
        app = App.start()
        self.addCleanup(lambda: app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))
        home = os.path.realpath(app.env["HOME"])
        with open(f"{home}/a.py", "w", encoding="utf-8") as f:
            f.write("print(1)\n")
        git_repo(home)
        shell = app.first_pane()["id"]
        app.call("type", id=shell, text=f"cd {home}\r")
        wait_for(lambda: app.call("panes")["panes"][0].get("cwd") == home, CEILING, "the shell's folder")
        opened = [
            lambda: app.call("openCode", id=shell, root=home),
            lambda: app.call("openMarkdown", id=shell),
            lambda: app.call("openBrowser", id=shell),
            lambda: app.call("openGitTree", id=shell),
            lambda: app.call("openAgentTree", id=shell),
        ]
        snapshots = []
        for open_one in opened:
            reply = open_one()
            self.assertTrue(reply.get("ok"), reply)
            snapshots.append(app.call("saveState"))
        self.assertEqual(sorted(kinds(snapshots[-1])), sorted(["terminal", "code", "markdown", "browser", "git",
                                                              "tree"]))
        # Each snapshot, taken right after a kind appeared, rebuilds (its
        # ids fresh, so the live panes keep theirs).
        for snapshot in snapshots:
            text = json.dumps(snapshot)
            for leaf in saved_leaves(snapshot):
                text = text.replace(leaf["paneId"], str(uuid.uuid4()).upper())
            built = app.call("restoreTabs", tabs=json.loads(text))
            # A side pane with no room beside its source opens a tab of its
            # own, so a snapshot may hold more than one.
            self.assertEqual(built, {"built": sum(len(window) for window in snapshot)}, kinds(snapshot))

    def test_an_unreadable_layout_is_kept_and_the_user_told_once(self):
        root = tempfile.mkdtemp(prefix="tw-e2e-")
        bad = {"layout": {"split": {"vertical": True, "ratio": 1.5, "first": {"pane": {"cwd": "/"}},
                                    "second": {"pane": {"cwd": "/"}}}}}
        write_saved_windows(root, [[bad, {"name": "fine", "cwd": "/"}]])
        conf = f"{root}/config/tarnwick/tarnwick.conf"
        app = App.start(second=False, root=root)
        self.addCleanup(lambda: app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))
        notice = wait_for(lambda: (d := app.call("dialog")).get("open") and d, CEILING, "the notice")
        self.assertEqual(notice["text"], "Some saved tabs could not be read")
        self.assertIn(conf, notice["informativeText"])
        self.assertIn("“savedWindowsUndecodable”", notice["informativeText"])
        self.assertEqual(app.call("dialog", press="OK").get("pressed"), "OK")
        wait_for(lambda: not app.call("dialog").get("open"), CEILING, "the notice closed")
        self.assertEqual([[leaf.get("name") for leaf in saved_leaves([w])] for w in app.call("saveState")],
                         [["fine"]], "the readable tab salvaged")

        app = app.restart()
        wait_for(lambda: "tabs: launch restored" in app.log(), CEILING, "the second launch")
        self.assertFalse(app.call("dialog").get("open"), "told once")
        self.assertEqual(app.log().count("told the user"), 1, "the log spans both launches")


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
        # It started at home, and says so: a leaf naming nothing would fail
        # the next launch's check.
        self.assertEqual(leaves["second"]["pane"].get("cwd"), home)
        gone = leaves["second"]["pane"]["paneId"]
        self.app.wait_screen(gone, lambda lines: any(l.rstrip().endswith(("$", "#")) for l in lines))
        self.app.call("type", id=gone, text="pwd\r")
        self.app.wait_screen(gone, lambda lines: home in [l.strip() for l in lines])
        self.assertEqual(round(leaves["ratio"], 1), 0.3)
        for bad in ([[{"cwd": 1}]], {"not": "an array"}, [[{"layout": {"pane": {}, "split": {}}}]]):
            self.assertEqual(self.app.call("restoreTabs", tabs=bad), {"error": "bad tabs payload"})


if __name__ == "__main__":
    unittest.main()
