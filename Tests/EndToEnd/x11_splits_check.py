#!/usr/bin/env python3
"""Split panes under a real X server (run under xvfb-run with a 24-bit
screen): chords typed with xdotool split, move focus and zoom; the sizes the
shells read (stty size) show the layout; a screenshot shows the cards, the
4-px gaps and the one 2-px ring; a gap dragged with the mouse resizes its
neighbours; the layout fuzzer passes.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_splits_check.py [SHOT.ppm]
"""
import itertools
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import CEILING, check, failures, wait, xdotool  # noqa: E402

_marks = itertools.count(1)

# The canvas behind the cards, and how much brighter than the card a ring is.
CANVAS = (14, 14, 16)
RING_STEP = 8


def window_size(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def window_origin(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"])


class Shot:
    """The window's pixels (binary PPM from ImageMagick's import)."""

    def __init__(self, window, keep=None):
        data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], capture_output=True,
                              check=True).stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]
        if int(fields[3]) > 255:  # two bytes a sample: keep the high ones
            self.pixels = self.pixels[0::2]
        if keep:
            with open(keep, "wb") as f:
                f.write(data)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def runs(self, points):
        """Runs of canvas colour along a line of points: [(start index, length)]."""
        out, start = [], None
        for i, p in enumerate(points):
            if self.at(*p) == CANVAS:
                start = i if start is None else start
            elif start is not None:
                out.append((start, i - start))
                start = None
        if start is not None:
            out.append((start, len(points) - start))
        return out

    def ring_width(self, points):
        """Pixels brighter than the card just inside a card edge, walking inwards."""
        inner = self.at(*points[6])
        n = 0
        for p in points[:4]:
            if sum(self.at(*p)) >= sum(inner) + RING_STEP:
                n += 1
            else:
                break
        return n


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    shot_path = sys.argv[1] if len(sys.argv) > 1 else None
    app = App.start(extra_env={"SHELL": "/bin/sh"})

    def size(pane_id):
        mark = f"SZ{next(_marks)}"
        app.call("type", id=pane_id, text=f"echo {mark} $(stty size)\r")
        pattern = re.compile(rf"(?<!echo ){mark} (\d+) (\d+)\s*$")
        lines = app.wait_screen(pane_id, lambda ls: any(pattern.search(l) for l in ls))
        return tuple(int(v) for v in next(pattern.search(l).groups() for l in lines if pattern.search(l)))

    def settled(pane_id, predicate, timeout=CEILING):
        last = [None]

        def probe():
            last[0] = size(pane_id)
            return predicate(last[0])

        wait(probe, timeout)
        return last[0]

    def chord(keys):
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", keys)

    def pane_ids():
        return [p["id"] for p in app.call("panes")["panes"]]

    def selected_pane():
        return next((r["pane"] for r in app.call("sidebar")["rows"] if r["selected"]), None)

    def screen_has(pane_id, text):
        return any(l.strip() == text for l in app.call("screen", id=pane_id)["lines"])

    try:
        a = app.first_pane()["id"]
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        check(window is not None, "one visible window")
        first = size(a)
        app.call("resizewin", w=1200, h=800, x=0, y=0, front=True)
        check(wait(lambda: window_size(window) == (1200, 800)), f"the window is 1200 x 800 ({window_size(window)})")
        # The size the shell reads once it has changed and reads the same twice running.
        last = [None]

        def steady(now):
            same, last[0] = now == last[0], now
            return same and now != first
        full = settled(a, steady)
        print(f"     one pane: {full[0]} rows x {full[1]} columns")

        chord("ctrl+shift+d")
        check(wait(lambda: len(pane_ids()) == 2), "Ctrl+Shift+D splits")
        b = pane_ids()[1]
        chord("ctrl+shift+alt+d")
        check(wait(lambda: len(pane_ids()) == 3), "Ctrl+Shift+Alt+D splits again")
        c = pane_ids()[2]
        sa = settled(a, lambda s: s[1] < full[1] * 0.6)
        sb = settled(b, lambda s: s[0] < full[0] * 0.6)
        sc = settled(c, lambda s: s == sb)
        print(f"     A {sa}, B {sb}, C {sc}")
        check(sa[0] == full[0], "A is as tall as the tab")
        check(sa[1] == sb[1] == sc[1], "A, B and C are equally wide")
        check(sb == sc, "B and C are equally tall")

        xdotool("windowfocus", "--sync", window)
        xdotool("type", "--delay", "20", "echo typed-$((6*7))")
        xdotool("key", "Return")
        check(wait(lambda: screen_has(c, "typed-42")), "text typed with xdotool lands in C")

        def cards(shot):
            """Gaps across A and C, down B and C, down A, and the three rings."""
            ox = next((x for x in range(shot.width) if shot.at(x, shot.height // 2) == CANVAS), None)
            if ox is None:  # the canvas's left edge
                return None
            row_b = [(x, shot.height * 3 // 10) for x in range(ox, shot.width)]
            row_c = [(x, shot.height * 8 // 10) for x in range(ox, shot.width)]
            gaps = [n for _, n in shot.runs(row_c)]
            vgaps = [n for _, n in shot.runs([(shot.width - 20, y) for y in range(shot.height)])]
            left = [n for _, n in shot.runs([(ox + 20, y) for y in range(shot.height)])]
            if len(shot.runs(row_c)) < 2 or len(shot.runs(row_b)) < 2:
                return gaps, vgaps, left, None
            start_c = shot.runs(row_c)[1][0] + 4
            start_b = shot.runs(row_b)[1][0] + 4
            rings = (shot.ring_width(row_c[3:]), shot.ring_width(row_b[start_b:]), shot.ring_width(row_c[start_c:]))
            return gaps, vgaps, left, rings

        # Screenshots until the focus ring has moved to C and the cards are drawn.
        expected = ([3, 4, 5], [4, 4, 5], [4, 5], (1, 1, 2))
        found = [None]

        def drawn():
            found[0] = cards(Shot(window, shot_path))
            return found[0] == expected
        wait(drawn)
        gaps, vgaps, left, rings = found[0] or (None, None, None, None)
        check(gaps == [3, 4, 5], f"across A and C: insets 3 and 5 and one 4-px gap ({gaps})")
        check(vgaps == [4, 4, 5], f"down B and C: insets 4 and 5 and one 4-px gap ({vgaps})")
        check(left == [4, 5], "A is one card from top to bottom")
        check(rings == (1, 1, 2), f"one 2-px ring, on C; 1 px on A and B ({rings})")

        chord("ctrl+shift+Left")
        check(wait(lambda: selected_pane() == 0), "Ctrl+Shift+Left selects A's row")
        xdotool("type", "--delay", "20", "echo left-$((6*7))")
        xdotool("key", "Return")
        check(wait(lambda: screen_has(a, "left-42")), "Ctrl+Shift+Left from C focuses A")
        xdotool("type", "--delay", "20", "exit")
        xdotool("key", "Return")
        check(wait(lambda: pane_ids() == [b, c]), "exit in A closes it")
        sb = settled(b, lambda s: s[1] == full[1])
        sc = settled(c, lambda s: s[1] == full[1])
        check(sb[1] == sc[1] == full[1], f"B over C, each the tab's full width ({sb}, {sc})")

        def gaps_down_right():
            shot = Shot(window)
            return shot, shot.runs([(shot.width - 20, y) for y in range(shot.height)])
        last = [None]

        def one_gap():
            last[0] = gaps_down_right()
            return len(last[0][1]) == 3
        wait(one_gap)
        shot, runs = last[0]
        check(len(runs) == 3 and runs[1][1] == 4, f"one horizontal gap between B and C ({runs})")
        if len(runs) == 3:
            wx, wy = window_origin(window)
            gx, gy = wx + shot.width // 2, wy + runs[1][0] + 2
            xdotool("mousemove", "--sync", str(gx), str(gy))
            xdotool("mousedown", "1")
            for step in range(1, 11):
                xdotool("mousemove", "--sync", str(gx), str(gy + step * 15))
                time.sleep(0.02)
            xdotool("mouseup", "1")
            nb = settled(b, lambda s: s[0] > sb[0])
            nc = settled(c, lambda s: s[0] < sc[0])
            check(nb[0] > sb[0] and nc[0] < sc[0], f"dragging the gap down: B {sb}->{nb}, C {sc}->{nc}")
            sb, sc = nb, nc

            # A double click on B's header zooms it; again unzooms.
            # Below the top inset, wherever the menu bar leaves it.
            hx, hy = wx + shot.width // 2, wy + runs[0][0] + runs[0][1] + 14
            xdotool("mousemove", "--sync", str(hx), str(hy))
            xdotool("click", "--repeat", "2", "--delay", "80", "1")
            check(wait(lambda: app.call("zoom", id=b)["zoomed"]), "a double click on the header zooms")
            check(settled(b, lambda s: s == full) == full, "the zoomed pane is as large as the tab")
            xdotool("click", "--repeat", "2", "--delay", "80", "1")
            check(wait(lambda: not app.call("zoom", id=b)["zoomed"]), "again unzooms")
            check(settled(b, lambda s: s == sb) == sb, "at the same place and size")

            # "panes" lists panes as they were made: the layout shows in their sizes.
            chord("ctrl+shift+alt+Down")
            check(settled(b, lambda s: s == sc) == sc and settled(c, lambda s: s == sb) == sb,
                  "Ctrl+Shift+Alt+Down swaps B below C: each takes the other's place")
            chord("ctrl+shift+Return")
            check(wait(lambda: app.call("zoom", id=b)["zoomed"]), "Ctrl+Shift+Return zooms the focused pane, B")
            check(settled(b, lambda s: s == full) == full, "B as large as the tab")
            chord("ctrl+shift+Return")
            check(wait(lambda: not app.call("zoom", id=b)["zoomed"]), "and unzooms it")
            check(settled(b, lambda s: s == sc) == sc, "back in the place it was swapped to")
            sb, sc = sc, sb

        reply = app.call("split", id=c, down=True)
        check(wait(lambda: settled(c, lambda s: s[1] == full[1] and s[0] < sc[0] * 0.6)[1] == full[1]),
              '"split" with "down" stacks')
        single = app.call("newTab")["id"]
        check(app.call("zoom", id=single, toggle=True)["zoomed"] is False, '"zoom" on a one-pane tab stays unzoomed')
        del reply
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()

    # The layout fuzzer under X: passes within 60 s.
    fuzz = App.start(extra_env={"SHELL": "/bin/sh", "TARNWICK_FUZZ": "1"})
    try:
        log = f"{fuzz.root}/state/tarnwick/tw-fuzz.log"
        started = time.monotonic()

        def passed():
            try:
                with open(log, encoding="utf-8") as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            return text if text.endswith("PASS 80 ops") or "VIOLATION" in text else None

        text = wait(passed, 60) or ""
        seconds = time.monotonic() - started
        seed = re.search(r"fuzz: seed (\d+)", fuzz.log())
        check(text.endswith("PASS 80 ops") and len(text.split("\n")) == 81,
              f"TARNWICK_FUZZ=1: {len(text.split(chr(10)))} lines ending {text[-40:]!r} after {seconds:.0f} s "
              f"(seed {seed.group(1) if seed else '?'})")
    finally:
        fuzz.stop(failed=bool(failures))
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
