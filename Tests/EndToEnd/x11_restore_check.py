#!/usr/bin/env python3
"""A tab made the way a person makes it comes back whole (run under
`xvfb-run -a`; starts openbox itself): in a normal instance, a shell, a
browser pane (Ctrl+Alt+Shift+B) and an untitled markdown pane
(Ctrl+Alt+Shift+M) in one tab, Ctrl+Shift+Q, and a relaunch on the same
folders: the same tab with the same three panes, nothing quarantined.

    xvfb-run -a python3 Tests/EndToEnd/x11_restore_check.py
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_restore import kinds  # noqa: E402
from twdriver import App  # noqa: E402
from x11check import CEILING, check, failures, openbox, wait, xdotool  # noqa: E402


def window_of(app):
    return wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])


def chord(window, keys):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", keys)


def tab_kinds(app):
    state = app.call("saveState")
    return [kinds([w]) for w in state]


def made_by_chords_and_back_after_a_quit():
    app = App.start(second=False)
    try:
        app.first_pane()
        window = window_of(app)
        check(window is not None, "the window shows")
        chord(window, "ctrl+alt+shift+b")
        check(wait(lambda: tab_kinds(app) == [["terminal", "browser"]]), f"a browser pane ({tab_kinds(app)})")
        chord(window, "ctrl+alt+shift+m")
        made = wait(lambda: (k := tab_kinds(app)) and len(k) == 1 and sorted(k[0]) == ["browser", "markdown",
                                                                                      "terminal"] and k)
        check(bool(made), f"and a markdown pane, in one tab ({tab_kinds(app)})")
        chord(window, "ctrl+shift+q")
        try:
            app.proc.wait(timeout=CEILING)
        except subprocess.TimeoutExpired:
            pass
        check(app.proc.poll() == 0, "Ctrl+Shift+Q quits")
        check("tabs: save[willTerminate]" in app.log(), "saving the layout")

        app.stop(remove=False)
        app = App.start(second=False, root=app.root)
        back = wait(lambda: tab_kinds(app) == made and made)
        check(bool(back), f"the relaunch brings the same tab back ({tab_kinds(app)}, was {made})")
        check("quarantined" not in app.log() and "SALVAGED" not in app.log(), "nothing quarantined or salvaged")
    finally:
        if failures:
            print(app.log()[-4000:], file=sys.stderr)
        app.stop()


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    with openbox():
        made_by_chords_and_back_after_a_quit()
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
