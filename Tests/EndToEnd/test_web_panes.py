"""The web panes (browser, code editor, markdown) live in a library the real
program loads when the first one is made: a launch with terminals only never
maps the web engine, and without the library a web pane says why and its
saved state comes through unchanged."""
import os
import shutil
import tempfile
import unittest
import uuid

from test_restore import kinds, saved_leaves
from twdriver import App
from waits import CEILING, wait_for


def mapped(pid, name):
    with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
        return any(name in line for line in f)


def markdown_tab(home):
    with open(f"{home}/notes.md", "w", encoding="utf-8") as f:
        f.write("# Notes\n")
    leaf = {"pane": {"paneId": str(uuid.uuid4()).upper(), "cwd": home, "markdown": True,
                     "markdownPath": f"{home}/notes.md"}}
    return [[{"name": "notes", "cwd": home, "layout": leaf}]], leaf["pane"]["paneId"]


class LoadedOnFirstUse(unittest.TestCase):
    def setUp(self):
        self.app = App.start()
        self.addCleanup(lambda: self.app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))

    def test_the_engine_waits_for_the_first_web_pane(self):
        self.app.first_pane()
        pid = self.app.proc.pid
        self.assertFalse(mapped(pid, "libQt6WebEngineCore"), "a terminal-only launch maps the web engine")
        self.assertFalse(mapped(pid, "tarnwick-web.so"))
        tabs, pane = markdown_tab(self.app.env["HOME"])
        self.assertEqual(self.app.call("restoreTabs", tabs=tabs), {"built": 1})
        # The markdown pane's own commands come with the library.
        wait_for(lambda: "# Notes" in self.app.call("mdstate", id=pane).get("content", ""), CEILING,
                 "the markdown pane's document")
        self.assertTrue(mapped(pid, "tarnwick-web.so"))
        self.assertTrue(mapped(pid, "libQt6WebEngineCore"))


class WithoutTheLibrary(unittest.TestCase):
    def test_a_web_pane_says_why_and_keeps_its_saved_state(self):
        # The program alone in a folder: no library beside it or under ../lib.
        folder = tempfile.mkdtemp(prefix="tw-alone-")
        self.addCleanup(shutil.rmtree, folder, True)
        binary = f"{folder}/bin/tarnwick"
        os.makedirs(os.path.dirname(binary))
        shutil.copy2(os.environ.get("TARNWICK_BIN", ""), binary)
        before = os.environ.get("TARNWICK_BIN")
        os.environ["TARNWICK_BIN"] = binary
        try:
            app = App.start()
        finally:
            os.environ["TARNWICK_BIN"] = before
        self.addCleanup(lambda: app.stop(failed=self._outcome.result.failures or self._outcome.result.errors))
        app.first_pane()
        home = app.env["HOME"]
        tabs, _ = markdown_tab(home)
        browser = {"pane": {"paneId": str(uuid.uuid4()).upper(), "cwd": home, "browser": True,
                            "browserURL": "http://127.0.0.1:9/", "browserTabs": ["http://127.0.0.1:9/"],
                            "browserActive": 0}}
        tabs[0].append({"name": "web", "cwd": home, "layout": browser})
        self.assertEqual(app.call("restoreTabs", tabs=tabs), {"built": 2})
        state = app.call("saveState")
        self.assertEqual(kinds(state)[-2:], ["markdown", "browser"])
        leaves = saved_leaves(state)
        self.assertEqual(leaves[-2]["markdownPath"], f"{home}/notes.md")
        self.assertEqual({k: leaves[-1].get(k) for k in browser["pane"]}, browser["pane"])
        app.wait_log("webpanes: load failed")
        # Its commands are not there; the program still answers.
        self.assertIn("unknown", str(app.call("openCode", id=leaves[0]["paneId"], root=home)))
        self.assertEqual(app.proc.poll(), None)


if __name__ == "__main__":
    unittest.main()
