#!/usr/bin/env python3
"""Mouse, selection and find in ansiloom-term under a real X server (run under
`xvfb-run -a`): a click with xdotool reaches a program that asked for SGR
mouse reports; over plain text a double click, a triple click, a drag and the
find bar each leave their text on the clipboard after Ctrl+Shift+C, read back
with xclip.

    xvfb-run -a python3 Tests/EndToEnd/x11_mouse_check.py
"""
import os
import subprocess
import sys
import time
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

COLS, ROWS = 80, 25  # ansiloom-term's first window: whole cells, no scroll-bar gutter


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=5).stdout


# Printed last by each command: once the window bears this title, the
# terminal has read everything the command printed before it.
READY = "printf '\\033]2;ready\\007'"


class Term:
    """An ansiloom-term window running `command`, with its cell grid on the screen."""

    def __init__(self, term, command):
        self.proc = subprocess.Popen([term, "-e", command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = wait(lambda: xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid)).split())
        self.window = found[0] if found else None
        if not self.window:
            return
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", self.window).splitlines()
                      if "=" in line)
        self.x, self.y = int(values["X"]), int(values["Y"])
        # The window is 80 cells and a scroll bar wide, 25 cells high.
        self.cell_w = int(values["WIDTH"]) / COLS
        self.cell_h = int(values["HEIGHT"]) / ROWS
        xdotool("windowactivate", "--sync", self.window)
        xdotool("windowfocus", "--sync", self.window)
        self.ready = wait(lambda: xdotool("getwindowname", self.window) == "ready")

    def move_to(self, col, row):
        pointer_at(self.x + (col + 0.5) * self.cell_w, self.y + (row + 0.5) * self.cell_h)

    def keys(self, *keys):
        xdotool("key", "--delay", "60", *keys)

    def copied(self, expected, what):
        self.keys("ctrl+shift+c")
        got = wait(lambda: clipboard() if clipboard() == expected else None) or clipboard()
        check(got == expected, "%s copies %r (got %r)" % (what, expected, got))
        time.sleep(0.6)  # past the double-click interval: the next press starts afresh

    def close(self):
        self.proc.kill()
        self.proc.wait()


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    term = os.environ.get("ANSILOOM_TERM")
    if not term or not os.path.exists(term):
        print("ANSILOOM_TERM must name the ansiloom-term binary", file=sys.stderr)
        return 2

    # The program turned on button reports in SGR form; the tty echoes them.
    t = Term(term, "printf '\\033[?1000;1006h'; " + READY + "; cat -v")
    try:
        if check(bool(t.window) and t.ready, "the reporting window shows"):
            t.move_to(3, 2)
            xdotool("click", "1")
            expected = "^[[<0;4;3M^[[<0;4;3m"

            def reported():
                # The echo comes back through the shell's tty: select and
                # copy again until it has.
                t.keys("ctrl+shift+a", "ctrl+shift+c")
                return wait(lambda: expected in clipboard(), 0.5)
            wait(reported)
            got = clipboard()
            check(expected in got, "a click on cell (3,2) is reported as %r (screen %r)" % (expected, got.strip()))
    finally:
        t.close()

    # Plain text: a line of words, then a needle across the first row end.
    t = Term(term, "printf 'alpha beta gamma\\r\\n'; printf '%075d' 0 | tr 0 x; printf 'needle\\r\\n'; "
             + READY + "; sleep 600")
    try:
        if check(bool(t.window) and t.ready, "the text window shows"):
            t.move_to(7, 0)
            xdotool("click", "--repeat", "2", "--delay", "80", "1")
            t.copied("beta", "a double click on beta")
            xdotool("click", "--repeat", "3", "--delay", "80", "1")
            t.copied("alpha beta gamma", "a triple click")
            t.move_to(0, 0)
            xdotool("mousedown", "1")
            t.move_to(2, 0)
            t.move_to(5, 0)
            xdotool("mouseup", "1")
            t.copied("alpha", "a drag over five cells")
            t.keys("ctrl+shift+f")
            xdotool("type", "--delay", "60", "needle")
            t.keys("Escape")
            t.copied("needle", "the find bar's match across the soft wrap")
    finally:
        t.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
