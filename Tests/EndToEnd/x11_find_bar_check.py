#!/usr/bin/env python3
"""The terminal's find bar under a real X server, by layout: opened with
Ctrl+Shift+F it sits at the view's top right and keeps clear of the pane's
floating button column (a gap between its close button and the buttons),
at a roomy and at a narrow window; it stays clear after the window shrinks
while it is open.

    xvfb-run -a python3 Tests/EndToEnd/x11_find_bar_check.py
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, wait, xdotool  # noqa: E402


def numbers(text):
    return [int(v) for v in re.findall(r"-?\d+", text)]


def find_bar(app, pane):
    """The find bar's (x, y, w, h) on screen, hit-tested along the view's top."""
    vx, vy, vw, _ = app.call("viewOverlays", id=pane)["view"]
    for x in range(vx + vw - 4, vx, -6):
        info = app.call("hittest", x=x, y=vy + 20)
        bar = next((w for w in info["chain"] if w.startswith("TerminalFindBar ")), None)
        if bar and "hidden" not in bar:
            wx, wy = numbers(info["windowPoint"])
            bx, by, bw, bh = numbers(bar.split(" ", 1)[1])[:4]
            return bx + x - wx, by + vy + 20 - wy, bw, bh
    return None


def clear_of_buttons(app, pane):
    """Whether the bar is found and ends at least 4 pixels left of every shown
    floating button it shares rows with."""
    bar = find_bar(app, pane)
    if not bar:
        return False
    bx, by, bw, bh = bar
    for name, b in app.call("paneButtons", id=pane)["buttons"].items():
        if not b["shown"] or name in ("close", "maximize"):
            continue
        x, y, w, h = b["frame"]
        if y < by + bh and by < y + h and bx + bw + 4 > x:
            return False
    return True


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    app = App.start(extra_env={"SHELL": "/bin/sh"})
    try:
        pane = app.first_pane()["id"]
        for w, h in ((1200, 800), (700, 420)):
            app.call("resizewin", w=w, h=h, x=0, y=0, front=True)
            check(wait(lambda: any(v["visible"] and v["geometry"][2:] == [w, h]
                                   for v in app.call("windows")["windows"])), f"the window is {w} x {h}")
            xdotool("key", "ctrl+shift+f")
            check(wait(lambda: find_bar(app, pane) is not None), f"Ctrl+Shift+F shows the find bar at {w} x {h}")
            check(wait(lambda: clear_of_buttons(app, pane)),
                  f"the find bar keeps clear of the floating buttons at {w} x {h} "
                  f"(bar {find_bar(app, pane)}, buttons "
                  f"{ {k: v['frame'] for k, v in app.call('paneButtons', id=pane)['buttons'].items() if v['shown']} })")
            xdotool("key", "Escape")
            check(wait(lambda: find_bar(app, pane) is None), "Escape hides it")
        xdotool("key", "ctrl+shift+f")
        check(wait(lambda: find_bar(app, pane) is not None), "the find bar shows again")
        app.call("resizewin", w=600, h=400, x=0, y=0, front=True)
        check(wait(lambda: clear_of_buttons(app, pane)), "shrinking the window keeps it clear of the buttons")
    finally:
        app.stop(failed=bool(failures))
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
