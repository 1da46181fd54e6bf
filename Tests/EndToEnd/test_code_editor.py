"""Code editor panes in the real program (test instance, offscreen): a pane
opened on a temporary folder, a file opened, edited through the page and
saved with the page's Ctrl+S, rewritten by another program while clean and
while edited, its backup draft, the layout brought back with the draft, the
limits, and the split and wheel commands."""
import json
import os
import shutil
import signal
import stat
import tempfile
import unittest
import uuid

from twdriver import App
from waits import wait_for


class CodeEditorPane(unittest.TestCase):
    def setUp(self):
        self.app = App.start()
        self.addCleanup(lambda: self.app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))
        self.root = tempfile.mkdtemp(prefix="tw-code-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.a = os.path.join(self.root, "a.py")
        with open(self.a, "w") as f:
            f.write("print(1)\n")
        os.chmod(self.a, 0o640)
        terminal = self.app.first_pane()["id"]
        opened = self.app.call("openCode", id=terminal, root=self.root)
        self.assertTrue(opened.get("ok"), opened)
        self.pane = opened["pane"]

    def state(self):
        return self.app.call("codestate", id=self.pane)

    def js(self, script):
        reply = self.app.call("codeeval", id=self.pane, js=script, timeout=15)
        self.assertTrue(reply.get("ok"), reply)
        return reply["result"]

    def page_text(self):
        return self.js("(function(){var m=window.monaco&&monaco.editor.getModels();"
                       "return m&&m.length?m.map(function(x){return x.getValue()}):"
                       "Array.from(document.querySelectorAll('textarea.tw-plain')).map(function(t){return t.value})})()")

    def open_a(self):
        self.assertEqual(self.app.call("codeopen", id=self.pane, path=self.a), {"ok": True})
        wait_for(lambda: self.js("window.TWEditor ? window.TWEditor.perf().docs : 0") == 1, 60, "the page holds a.py")

    def test_open_edit_save_and_external_changes(self):
        self.open_a()
        s = self.state()
        self.assertEqual((s["open"], s["active"], s["title"], s["dirty"]), ([self.a], self.a, "a.py", False))
        self.assertTrue(self.js("window.TWEditor.typeText('# typed\\n')"))
        wait_for(lambda: self.state()["dirty"], 10, "the edit reaching the document")
        self.assertEqual(self.state()["title"], "a.py \u2022")
        # Ctrl+S in the page: saveActive posts saveRequested.
        self.js("window.TWEditor.saveActive(), true")
        wait_for(lambda: not self.state()["dirty"], 10, "the save")
        with open(self.a) as f:
            self.assertEqual(f.read(), "# typed\nprint(1)\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.a).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.root)), ["a.py"], "no temporary left")

        # Rewritten while clean: the page shows the new text.
        with open(self.a, "w") as f:
            f.write("print('theirs')\n")
        wait_for(lambda: self.page_text() == ["print('theirs')\n"], 15, "the reload into the page")
        # Rewritten while edited: the banner, and the page keeps its text.
        self.js("window.TWEditor.typeText('mine ')")
        wait_for(lambda: self.state()["dirty"], 10, "the second edit")
        with open(self.a, "w") as f:
            f.write("print('again')\n")
        wait_for(lambda: self.state()["banner"] == "This file was changed on disk", 15, "the conflict banner")
        self.assertEqual(self.page_text(), ["mine print('theirs')\n"])

        # A second after typing stops: a hot-exit draft, named in the layout.
        def draft():
            drafts = self.state()["drafts"]
            return drafts.get(self.a)
        draft_id = wait_for(draft, 10, "the backup draft")
        folder = os.path.join(self.app.root, "data", "tarnwick", "markdown-drafts")
        with open(os.path.join(folder, draft_id + ".md")) as f:
            self.assertEqual(f.read(), "mine print('theirs')\n")
        with open(os.path.join(folder, draft_id + ".json")) as f:
            self.assertEqual(json.load(f)["reason"], "hotexit")
        saved = self.app.call("saveState")
        leaves = [leaf for window in saved for tab in window
                  for leaf in _leaves(tab.get("layout", {}))]
        code = [leaf for leaf in leaves if leaf.get("code")]
        self.assertEqual(len(code), 1)
        self.assertEqual((code[0]["codeRoot"], code[0]["codeOpen"], code[0]["codeActivePath"], code[0]["codeDrafts"]),
                         (os.path.realpath(self.root), [self.a], self.a, {self.a: draft_id}))

        # The saved layout rebuilt (under a new pane id) with the file gone:
        # the text comes back as an orphan from its draft.
        state = saved
        code[0]["paneId"] = str(uuid.uuid4()).upper()
        os.remove(self.a)
        self.assertGreaterEqual(self.app.call("restoreTabs", tabs=state).get("built", 0), 1)
        again = self.app.call("codestate", id=code[0]["paneId"])
        self.assertEqual((again["open"], again["dirty"], again["title"]), ([self.a], True, "a.py •"))
        self.assertEqual(again["banner"],
                         "The original file no longer exists on disk — content restored from the unsaved draft")

    def test_limits_images_split_and_wheel(self):
        for i in range(16):
            with open(os.path.join(self.root, f"f{i}.txt"), "w") as f:
                f.write(str(i))
            self.app.call("codeopen", id=self.pane, path=os.path.join(self.root, f"f{i}.txt"))
        sixteen = self.state()["open"]
        self.assertEqual(len(sixteen), 16)
        self.app.call("codeopen", id=self.pane, path=self.a)
        self.assertEqual(self.state()["open"], sixteen)
        self.assertEqual(self.state()["banner"], "Too many open files (max 16) \u2014 close a tab first")

        frames = self.app.call("codeframes", id=self.pane)
        self.assertEqual(len(frames["chips"]), 16)
        self.assertEqual(frames["tabBar"]["h"], 40)
        self.assertEqual(frames["outerKind"], "PaneSplitView")
        self.assertEqual(frames["sidebar"], 200)

        def tree():
            return self.app.call("codeframes", id=self.pane)["sidebar"]
        # The offscreen screen is small: narrower first, then 60 wider.
        self.app.call("codesplitdrag", id=self.pane, dx=-60)
        wait_for(lambda: tree() == 140, 10, "a narrower tree")
        self.assertEqual(self.app.call("codesplitdrag", id=self.pane, dx=60)["dx"], 60)
        wait_for(lambda: tree() == 200, 10, "the tree 60 wider")
        self.app.call("codesplitdrag", id=self.pane, dx=-500)
        wait_for(lambda: tree() == 120, 10, "the tree stopping at 120")
        self.app.call("codesplitdrag", id=self.pane, dx=500)
        split = self.app.call("codeframes", id=self.pane)["split"]
        wait_for(lambda: tree() == split - 240, 10, "the editor keeping 240")

        wheel = self.app.call("codewheel", id=self.pane, count=1000, interval_ms=0, timeout=60)
        self.assertEqual(wheel["sent"], 600)

    def test_page_process_killed_reloads_every_file(self):
        self.open_a()
        b = os.path.join(self.root, "b.txt")
        with open(b, "w") as f:
            f.write("b\n")
        self.app.call("codeopen", id=self.pane, path=b)
        wait_for(lambda: self.js("window.TWEditor.perf().docs") == 2, 30, "two files in the page")
        self.js("window.TWEditor.typeText('unsaved ')")
        wait_for(lambda: self.state()["dirty"], 10, "the edit")
        # The page's process is forked by a zygote and keeps its command line.
        engine = [pid for pid in _descendants(self.app.proc.pid) if b"QtWebEngineProcess" in _cmdline(pid)]
        renderers = [pid for pid in engine if any(pid in _descendants(z) for z in engine)]
        self.assertTrue(renderers)
        for pid in renderers:
            os.kill(pid, signal.SIGKILL)
        self.app.wait_log("codepane: web process died", 30)
        wait_for(lambda: self.js("window.TWEditor ? window.TWEditor.perf().docs : 0") == 2, 20, "both files back")
        self.assertIn("unsaved b\n", self.page_text())

    def test_refusals_and_images(self):
        big = os.path.join(self.root, "big.txt")
        with open(big, "wb") as f:
            f.write(b"x" * (2 * 1024 * 1024 + 1))
        latin = os.path.join(self.root, "latin.txt")
        with open(latin, "wb") as f:
            f.write(b"caf\xe9\n")
        for path, banner in ((big, "File is too large for the editor (max 2 MB)"),
                             (latin, "File could not be read as UTF-8")):
            self.app.call("codeopen", id=self.pane, path=path)
            s = self.state()
            self.assertEqual((s["open"], s["banner"]), ([], banner))
        png = os.path.join(self.root, "p.png")
        with open(png, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
        self.app.call("codeopen", id=self.pane, path=png)
        self.assertTrue(self.state()["activeIsImage"])
        self.assertEqual(self.app.call("codeeval", id=self.pane, js="[1 + 1, 'x', {a: true}]", timeout=15),
                         {"ok": True, "result": [2, "x", {"a": True}]})
        self.assertEqual(self.app.call("codeeval", id=self.pane), {"error": "code pane not found"})
        self.assertEqual(self.app.call("codestate", id="nope"), {"error": "code pane not found"})


def _descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except OSError:
        return b""


def _leaves(node):
    if not node:
        return []
    if "split" in node:
        return _leaves(node["split"]["first"]) + _leaves(node["split"]["second"])
    return [node["pane"]]


if __name__ == "__main__":
    unittest.main()
