"""The sidebar of the real program through the test driver: rows for a split
tab and a pane's folder reported by OSC 7 reaching its row quickly."""
import time
import unittest

from twdriver import App
from waits import CEILING, poll


class Sidebar(unittest.TestCase):
    def setUp(self):
        self.app = App.start(extra_env={"SHELL": "/bin/sh"})
        self.addCleanup(self.app.stop)

    def wait(self, predicate, what, timeout=CEILING, step=0.02):
        value = poll(predicate, timeout, step)
        if value:
            return value
        self.fail(f"{what} never happened (last {value!r})\n{self.app.log()[-2000:]}")

    def test_split_rows_and_a_reported_folder(self):
        a = self.app.first_pane()["id"]
        one = self.app.call("sidebar")
        self.assertEqual([(r["kind"], r["height"]) for r in one["rows"]], [("tab", 44)])
        self.assertTrue(one["rows"][0]["selected"])
        self.assertFalse(one["hidden"])
        self.assertGreaterEqual(one["width"], 216)
        self.assertLessEqual(one["width"], 360)

        b = self.app.call("split", id=a)["id"]
        rows = self.wait(lambda: (lambda r: r if len(r) == 3 else None)(self.app.call("sidebar", id=b)["rows"]),
                         "three rows after the split")
        self.assertEqual([(r["kind"], r["pane"], r["height"]) for r in rows],
                         [("tab", -1, 28), ("pane", 0, 38), ("pane", 1, 38)])
        self.assertEqual([r["selected"] for r in rows].count(True), 1, "one row is selected")
        self.assertFalse(rows[0]["selected"], "a split tab selects a pane row, not its own")

        self.app.call("type", id=b, text="cd /tmp; printf '\\033]7;file://localhost/tmp\\007'; echo OSC7-DONE\r")
        self.app.wait_screen(b, lambda ls: any(l.strip().endswith("OSC7-DONE") and "echo" not in l for l in ls))
        seen = time.monotonic()
        rows = self.wait(lambda: (lambda r: r if r[2]["subtitle"] == "/tmp" else None)(self.app.call("sidebar")["rows"]),
                         "the right pane's row subtitled /tmp", timeout=5)
        elapsed = time.monotonic() - seen
        # The shell is not a trusted program, so its OSC 7 is ignored and the
        # folder comes from the half-second sample of its working directory;
        # the sidebar adds its 0.15 s of coalescing.
        self.assertLess(elapsed, 1.0, f"the subtitle took {elapsed:.2f} s")
        self.assertNotEqual(rows[1]["subtitle"], "/tmp", "the left pane keeps its own folder")

    def test_unknown_pane(self):
        reply = self.app.call("sidebar", id="no-such-pane")
        self.assertIn("error", reply)


if __name__ == "__main__":
    unittest.main()
