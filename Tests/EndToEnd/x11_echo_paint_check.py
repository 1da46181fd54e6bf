#!/usr/bin/env python3
"""Keys typed with xdotool into a QPainter pane under a real X server (run
under `xvfb-run -a`) show their echo, and the window's pixels after typing
are the ones a full repaint draws: getting the window's backing store ready
for an echo before it comes, and again after each pass, neither loses a paint
nor leaves a stale one.

    xvfb-run -a -s "-screen 0 1600x1000x24" python3 Tests/EndToEnd/x11_echo_paint_check.py
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, wait, xdotool  # noqa: E402


def shot(app, pane_id):
    reply = app.call("windowshot", id=pane_id)
    if "path" not in reply:
        return None
    with open(reply["path"], "rb") as f:
        return f.read()


def steady(app, pane_id):
    """The window's picture once two captures in a row agree."""
    last = [None]

    def same():
        now = shot(app, pane_id)
        agreed = now is not None and now == last[0]
        last[0] = now
        return now if agreed else None
    return wait(same)


def main():
    root = tempfile.mkdtemp(prefix="tw-echo-paint-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\ncursorBlink=false\n")  # a blink would change the picture between captures
    app = App.start(root=root, extra_env={"QT_QPA_PLATFORM": "xcb", "SHELL": "/bin/bash", "TARNWICK_RENDERER": "cpu"})
    try:
        pane_id = app.first_pane()["id"]
        app.call("resizewin", id=pane_id, x=100, y=100, w=900, h=600, front=True)
        app.call("type", id=pane_id, text="PS1='$ '; clear\r")
        app.wait_screen(pane_id, lambda ls: ls and ls[0].strip() == "$", what="the cleared prompt")
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)).split() or [None])[-1])
        if not check(bool(window), "the window shows"):
            return
        before = steady(app, pane_id)
        xdotool("windowfocus", "--sync", window)
        xdotool("type", "--delay", "60", "echoed")
        check(bool(app.wait_screen(pane_id, lambda ls: ls and ls[0].rstrip() == "$ echoed", what="the typed line")),
              "the typed keys reach the shell and come back")
        typed = steady(app, pane_id)
        check(typed is not None and typed != before, "the echo is on the screen")
        # Unmapped and mapped again, the window is drawn whole; focused again,
        # as it was when typed into.
        xdotool("windowunmap", "--sync", window)
        xdotool("windowmap", "--sync", window)
        xdotool("windowfocus", "--sync", window)
        redrawn = steady(app, pane_id)
        check(redrawn is not None and redrawn == typed, "the pixels after typing are those of a full repaint")
    finally:
        app.stop()


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
