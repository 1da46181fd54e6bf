#!/usr/bin/env python3
"""Tabs under a real X server (run under `xvfb-run -a`): the window's name
follows the active pane, window shortcuts typed with xdotool reach the window
past the terminal, a busy pane asks before closing, and a new `tarnwick`
brings a window back after the last one closed.

    xvfb-run -a python3 Tests/EndToEnd/x11_tabs_check.py [SCREENSHOT.png]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from test_tabs import make_repo  # noqa: E402
from x11check import CEILING, check, failures, wait, xdotool  # noqa: E402

def visible_windows():
    out = xdotool("search", "--onlyvisible", "--class", "tarnwick")
    return [w for w in out.split() if w]


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    shot = sys.argv[1] if len(sys.argv) > 1 else None
    app = App.start(second=False, extra_env={"SHELL": "/bin/bash"})
    try:
        repo = make_repo(app.root)
        pane = app.first_pane()
        window = wait(lambda: (visible_windows() or [None])[0])
        check(window is not None, "one visible window")
        app.call("type", id=pane["id"], text=f"cd {repo}\r")
        title = lambda: next((p["title"] for p in app.call("panes")["panes"] if p["id"] == pane["id"]), None)
        check(wait(lambda: title() == "repo"), f"panes gives the title repo ({title()!r})")
        check(wait(lambda: xdotool("getwindowname", window) == "repo"),
              f"the window is named repo ({xdotool('getwindowname', window)!r})")
        if shot:
            time.sleep(1.0)  # the branch query and a repaint
            # ImageMagick's import, when installed: the screenshot is a record, not a check.
            subprocess.run(["import", "-window", "root", shot], check=False)
            print(f"screenshot {shot}")

        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+shift+t")
        check(wait(lambda: len(app.call("panes")["panes"]) == 2), "Ctrl+Shift+T opens a second pane")
        panes = app.call("panes")["panes"]
        second = panes[-1]["id"]
        app.call("type", id=second, text="pwd\r")
        check(wait(lambda: repo in app.call("screen", id=second)["lines"]), "the new tab starts in the repository")
        app.call("type", id=second, text="cd /\r")
        check(wait(lambda: xdotool("getwindowname", window) == "/"), "the window name follows the new tab")
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+shift+bracketleft")
        check(wait(lambda: xdotool("getwindowname", window) == "repo"), "Ctrl+Shift+[ selects the first tab again")

        app.call("type", id=pane["id"], text="sleep 300\r")
        check(wait(lambda: title() == "sleep"), "sleep 300 makes the title sleep")
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+shift+w")
        dialog = wait(lambda: xdotool("search", "--onlyvisible", "--name", "^tarnwick$"))
        check(bool(dialog) and "confirmClose pane busy=[sleep]" in app.log(), "Ctrl+Shift+W asks about sleep")
        for d in (dialog or "").split():
            xdotool("windowfocus", "--sync", d)
        xdotool("key", "Escape")
        check(wait(lambda: not xdotool("search", "--onlyvisible", "--name", "^tarnwick$")), "Escape closes the alert")
        check(len(app.call("panes")["panes"]) == 2, "Escape keeps the pane")

        app.call("keys", id=pane["id"], text="\x03")
        for p in app.call("panes")["panes"]:
            app.call("type", id=p["id"], text="exit\r")
        check(wait(lambda: app.call("panes")["panes"] == []), "exit in every pane leaves no pane")
        check(wait(lambda: not visible_windows()), "and no visible window")
        check(app.proc.poll() is None, "the application runs on")

        again = subprocess.run([app.binary], env={k: v for k, v in app.env.items() if k != "TARNWICK_TEST_SOCKET"},
                               capture_output=True, timeout=CEILING)
        check(again.returncode == 0, "a second tarnwick hands over and exits 0")
        check(wait(lambda: len(visible_windows()) == 1), "and a window is back")
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
