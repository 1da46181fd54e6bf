"""Split panes of the real program: "split", "zoom", sizes the shells see,
and a split collapsing when its shell exits."""
import itertools
import re
import unittest

from twdriver import App
from waits import CEILING, poll

_marks = itertools.count(1)


class Splits(unittest.TestCase):
    def setUp(self):
        self.app = App.start(extra_env={"SHELL": "/bin/sh"})
        self.addCleanup(self.app.stop)

    def wait(self, predicate, what, timeout=CEILING, step=0.05):
        """`what` may be a callable, for a message that names what was seen last."""
        value = poll(predicate, timeout, step)
        if value:
            return value
        self.fail(f"{what() if callable(what) else what} never happened (last {value!r})\n{self.app.log()[-2000:]}")

    def size(self, pane_id):
        """(rows, columns) as the pane's shell reads them now."""
        mark = f"SZ{next(_marks)}"
        self.app.call("type", id=pane_id, text=f"echo {mark} $(stty size)\r")
        # Typed before the first prompt, the answer follows the prompt.
        pattern = re.compile(rf"(?<!echo ){mark} (\d+) (\d+)\s*$")
        lines = self.app.wait_screen(pane_id, lambda ls: any(pattern.search(l) for l in ls))
        rows, cols = next(pattern.search(l).groups() for l in lines if pattern.search(l))
        return int(rows), int(cols)

    def settled_size(self, pane_id, predicate, what):
        """The size once `predicate` holds and the shell reads what the pane's
        terminal has, unchanged while it read it (layout and resize reach the
        shell a turn later, so a size read before is one the layout left)."""
        last = [None]

        def check():
            grid = self.grid(pane_id)
            last[0] = self.size(pane_id)
            return last[0] == grid == self.grid(pane_id) and predicate(last[0])

        self.wait(check, lambda: f"{what} (size {last[0]})")
        return last[0]

    def grid(self, pane_id):
        """(rows, columns) of the pane's terminal, which the shell is told a turn later."""
        reply = self.app.call("history", id=pane_id, tail=0)
        return reply["rows"], reply["cols"]

    def resized_full_size(self, pane_id):
        """The window made 1200x800, and the size the pane's shell then reads."""
        # The first window is smaller: until its terminal has the new grid, the
        # shell may still read the old size, which is no size to compare with.
        before = self.grid(pane_id)
        self.app.call("resize", w=1200, h=800)
        resized = self.wait(lambda: (g := self.grid(pane_id)) != before and g, "the terminal at the window's new size")
        full = self.settled_size(pane_id, lambda s: s == resized, "the tab's full size")
        self.assertGreater(full[1], 80)
        return full

    def pane_ids(self):
        return [p["id"] for p in self.app.call("panes")["panes"]]

    def test_split_zoom_and_collapse(self):
        a = self.app.first_pane()["id"]
        full = self.resized_full_size(a)

        b = self.app.call("split", id=a)["id"]
        self.assertEqual(self.pane_ids(), [a, b])
        half = self.settled_size(a, lambda s: s[1] < full[1] * 0.6, "A half as wide")
        self.assertEqual(half[0], full[0], "side by side: A keeps the tab's height")
        self.assertEqual(self.settled_size(b, lambda s: s == half, "B as large as A"), half)

        c = self.app.call("split", id=b, down=True)["id"]
        self.settled_size(b, lambda s: s[0] < full[0] * 0.6, "B half as tall")
        bs = self.size(b)
        self.assertEqual(self.settled_size(c, lambda s: s == bs, "C as large as B"), bs)
        self.assertEqual(bs[1], half[1], "stacked: B and C keep the column's width")
        self.assertEqual(self.size(a), half, "A is untouched by a split of its neighbour")

        self.assertEqual(self.app.call("zoom", id=c), {"zoomed": False, "panes": 3, "contentSubviews": 1})
        self.assertEqual(self.app.call("zoom", id=c, toggle=False)["zoomed"], False)
        self.assertEqual(self.app.call("zoom", id=c, toggle=True), {"zoomed": True, "panes": 3, "contentSubviews": 2})
        self.settled_size(c, lambda s: s == full, "the zoomed pane as large as the tab")
        self.assertEqual(self.app.call("zoom", id=c, toggle=True), {"zoomed": False, "panes": 3, "contentSubviews": 1})
        self.settled_size(c, lambda s: s == bs, "C back below B")

        # The shell of A ends: its split collapses and B over C fill the tab.
        self.app.call("type", id=a, text="exit\r")
        self.wait(lambda: self.pane_ids() == [b, c], "A gone")
        self.settled_size(b, lambda s: s[1] == full[1], "B as wide as the tab")
        self.assertEqual(self.size(c)[1], full[1])

    def test_split_direction_and_single_pane_zoom(self):
        a = self.app.first_pane()["id"]
        full = self.resized_full_size(a)
        # Only a JSON true stacks; a string or false puts the pane beside.
        for down in ("true", False):
            with self.subTest(down=down):
                tab = self.app.call("newTab")["id"]
                self.settled_size(tab, lambda s: s == full, "the new tab's full size")
                self.app.call("split", id=tab, down=down)
                self.settled_size(tab, lambda s: s[1] < full[1] * 0.6 and s[0] == full[0], "split beside")
        tab = self.app.call("newTab")["id"]
        self.settled_size(tab, lambda s: s == full, "the new tab's full size")
        self.app.call("split", id=tab, down=True)
        self.settled_size(tab, lambda s: s[0] < full[0] * 0.6 and s[1] == full[1], "split below")

        single = self.app.call("newTab")["id"]
        self.assertEqual(self.app.call("zoom", id=single, toggle=True),
                         {"zoomed": False, "panes": 1, "contentSubviews": 1})

    def test_errors(self):
        cases = [
            ({"cmd": "split"}, "pane not found"),
            ({"cmd": "split", "id": "nope"}, "pane not found"),
            ({"cmd": "split", "id": 3}, "pane not found"),
            ({"cmd": "zoom"}, "pane not found"),
            ({"cmd": "zoom", "id": "nope", "toggle": True}, "pane not found"),
        ]
        for request, error in cases:
            with self.subTest(request=request):
                cmd = request.pop("cmd")
                self.assertEqual(self.app.call(cmd, **request), {"error": error})


if __name__ == "__main__":
    unittest.main()
