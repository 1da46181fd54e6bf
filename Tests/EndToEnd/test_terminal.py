"""The test driver's terminal commands against a running test instance."""
import os
import unittest

from twdriver import App


class TerminalCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App.start()
        # Typed text waits for the shell's first prompt, or the terminal
        # echoes it ahead of the prompt.
        pane = cls.app.first_pane()["id"]
        cls.app.wait_screen(pane, lambda lines: bool(lines) and lines[-1].rstrip().endswith(("#", "$")))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(failed=not cls._passed)

    _passed = True

    def run(self, result=None):
        result = super().run(result)
        if result and not result.wasSuccessful():
            type(self)._passed = False
        return result

    def test_type_reaches_the_shell_and_screen_and_history_show_it(self):
        pane = self.app.first_pane()
        self.assertTrue(pane["tty"].startswith("/dev/pts/"), pane)
        self.assertEqual(self.app.call("type", id=pane["id"], text="echo hi\r"), {"ok": True})
        self.app.wait_screen(pane["id"], lambda lines: "hi" in lines)
        tail = self.app.call("history", id=pane["id"], tail=50)
        self.assertIn("hi", tail["tail"])
        self.assertEqual(self.app.call("history", id=pane["id"])["tail"], [])

    def test_keys_go_through_the_view(self):
        pane = self.app.first_pane()
        self.assertEqual(self.app.call("keys", id=pane["id"], text="echo k3ys\n"), {"ok": True})
        self.app.wait_screen(pane["id"], lambda lines: "k3ys" in lines)

    def test_errors_and_gates(self):
        pane = self.app.first_pane()["id"]
        cases = [
            ({"cmd": "type", "id": pane}, "no text"),
            ({"cmd": "type", "text": 5, "id": pane}, "no text"),
            ({"cmd": "type", "text": "x", "id": "nope"}, "pane not found"),
            ({"cmd": "type", "text": "x"}, "pane not found"),
            ({"cmd": "keys", "id": pane}, "no text"),
            ({"cmd": "keys", "text": "x", "id": 7}, "pane not found"),
            ({"cmd": "paste", "id": pane}, "no text"),
            ({"cmd": "paste", "text": "x", "id": "nope"}, "pane not found"),
            ({"cmd": "screen", "id": "nope"}, "pane not found"),
            ({"cmd": "history", "id": "nope"}, "pane not found"),
            ({"cmd": "history", "id": pane, "tail": -1}, "bad field tail"),
            ({"cmd": "history", "id": pane, "tail": 1000001}, "bad field tail"),
            ({"cmd": "select", "id": "nope"}, "pane not found"),
            ({"cmd": "probe", "id": "nope"}, "pane not found"),
            ({"cmd": "probe"}, "pane not found"),
            ({"cmd": "sendkeys"}, "keys required"),
            ({"cmd": "sendkeys", "keys": "ab"}, "keys required"),
            ({"cmd": "sendkeys", "keys": ["a"]}, "keys required"),
            ({"cmd": "sendkeys", "keys": [{"code": -1}]}, "bad field code"),
            ({"cmd": "sendkeys", "keys": [{"code": 65536}]}, "bad field code"),
            ({"cmd": "sendkeys", "keys": [{"chars": "a", "mods": -1}]}, "bad field mods"),
            ({"cmd": "sendkeys", "keys": [], "id": "nope"}, "pane window not found"),
            ({"cmd": "sendkeys", "keys": [], "id": 3}, "pane window not found"),
            ({"cmd": "selectTab", "id": "nope"}, "pane not found"),
            ({"cmd": "resizewin", "id": "nope", "w": 10, "h": 10}, "pane window not found"),
            ({"cmd": "resizewin", "h": 10}, "no window or missing w/h"),
        ]
        for request, error in cases:
            with self.subTest(request=request):
                cmd = request.pop("cmd")
                self.assertEqual(self.app.call(cmd, **request), {"error": error})

    def test_screen_forms(self):
        pane = self.app.first_pane()["id"]
        self.app.call("type", id=pane, text="clear; echo top\r")
        self.app.wait_screen(pane, lambda lines: "top" in lines)
        plain = self.app.call("screen", id=pane)["lines"]
        raw = self.app.call("screen", id=pane, raw=True)["lines"]
        viewport = self.app.call("screen", id=pane, viewport=True)["lines"]
        self.assertTrue(plain and plain[-1].strip(), plain)  # trailing blank rows dropped
        self.assertEqual(len(raw), len(viewport))
        self.assertGreater(len(raw), len(plain))
        self.assertEqual(raw[: len(plain)], plain)

    def test_cells_the_cursor_moved_over_read_as_spaces(self):
        pane = self.app.first_pane()["id"]
        # printf's format, and the row it prints: cells the cursor moved over
        # without writing (forward moves, tabs) are spaces in every form, a
        # wide character is one character, and moves past the text leave no
        # trailing blanks.
        cases = [
            (r"Welcome\033[1Cto\033[1CClaude", "Welcome to Claude"),
            (r"a\tb", "a       b"),
            (r"\344\270\255\346\226\207x\033[2Cy", "\u4e2d\u6587x  y"),
            (r"end\033[5C", "end"),
        ]
        for fmt, row in cases:
            with self.subTest(row=row):
                self.app.call("type", id=pane, text=f"clear; printf '{fmt}\\n'\r")
                self.app.wait_screen(pane, lambda lines: row in lines)
                for form in ({}, {"raw": True}, {"viewport": True}):
                    lines = self.app.call("screen", id=pane, **form)["lines"]
                    self.assertIn(row, lines, form)

    def test_select_reports_a_selection_and_probe_shows_it(self):
        pane = self.app.first_pane()["id"]
        self.assertEqual(self.app.call("select", id=pane), {"selectionActive": True})
        probe = self.app.call("probe", id=pane)
        self.assertEqual(len(probe), 12, probe)
        self.assertTrue(probe["selectionActive"] and probe["copyEnabled"])
        self.assertIsInstance(probe["selectedText"], str)
        self.assertEqual((probe["mouseMode"], probe["alternate"]), ("off", False))
        self.assertGreater(probe["cols"], 0)
        self.assertGreater(probe["rows"], 0)

    def test_sendkeys_reach_the_focused_view(self):
        pane = self.app.first_pane()["id"]
        keys = [{"chars": c} for c in "echo s3nt"] + [{"code": 36, "chars": "\r"}]
        self.assertEqual(self.app.call("sendkeys", id=pane, keys=keys), {"ok": True, "sent": len(keys)})
        self.app.wait_screen(pane, lambda lines: "s3nt" in lines)
        self.assertEqual(self.app.call("sendkeys", keys=[]), {"ok": True, "sent": 0})


class NormalInstance(unittest.TestCase):
    def test_sendkeys_is_for_the_second_instance_only(self):
        app = App.start(second=False)
        try:
            self.assertEqual(app.call("sendkeys", keys=[]), {"error": "second instance only"})
            self.assertIn("panes", app.call("panes"))
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main()
