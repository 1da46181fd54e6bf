#!/usr/bin/env python3
"""Closing and quitting under a real X server with a window manager (run
under `xvfb-run -a`; starts openbox itself): the close button (wmctrl -c)
hides the window while its shell runs on and a second `tarnwick` shows it
again; quitting with only kept panes asks nothing and leaves their programs
running; with a pane that has no keeper and runs a program, quitting asks,
and Cancel keeps everything.

    xvfb-run -a python3 Tests/EndToEnd/x11_quit_check.py
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import CEILING, check, failures, openbox, wait, xdotool  # noqa: E402

def visible_windows():
    return [w for w in xdotool("search", "--onlyvisible", "--class", "tarnwick").split() if w]


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def sleepers(root):
    """`sleep 100` processes started by shells of this root."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().split(b"\0")
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read()
        except OSError:
            continue
        if cmd[:2] == [b"sleep", b"100"] and root.encode() in env and alive(int(pid)):
            found.append(int(pid))
    return found


def shell_pid(app, pane_id, marker):
    app.call("type", id=pane_id, text=f"echo {marker}=$$\r")
    pattern = re.compile(rf"^{marker}=(\d+)\s*$")
    lines = wait(lambda: [l for l in app.call("screen", id=pane_id)["lines"] if pattern.match(l)])
    return int(pattern.match(lines[0]).group(1)) if lines else None


def quit_chord(app):
    window = wait(lambda: (visible_windows() or [None])[0])
    xdotool("windowactivate", "--sync", window)
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+shift+q")


def kept_pane(app):
    return wait(lambda: next((p for p in app.call("panes")["panes"] if p["keeper"] and p["tty"]), None))


def close_hides_and_reopen_shows():
    app = App.start(second=False)
    try:
        pane = kept_pane(app)
        check(pane is not None, "a kept pane")
        window = wait(lambda: (visible_windows() or [None])[0])
        check(window is not None, "one visible window")
        before = shell_pid(app, pane["id"], "BEFORE")
        subprocess.run(["wmctrl", "-i", "-c", hex(int(window))], check=False)
        check(wait(lambda: not visible_windows()), "wmctrl -c hides the window")
        check(wait(lambda: "tabs: window hidden (close button)" in app.log()), "through the close button")
        check(app.proc.poll() is None, "the application runs on")
        check(shell_pid(app, pane["id"], "HIDDEN") == before, "the hidden pane's shell still answers")
        again = subprocess.run([app.binary], env={k: v for k, v in app.env.items() if k != "TARNWICK_TEST_SOCKET"},
                               capture_output=True, timeout=CEILING)
        check(again.returncode == 0, "a second tarnwick hands over and exits 0")
        check(wait(lambda: len(visible_windows()) == 1), "and the window shows again")
        check(len(app.call("panes")["panes"]) == 1, "with its pane, not a new window")

        app.call("type", id=pane["id"], text="sleep 100\r")
        check(wait(lambda: len(sleepers(app.root)) == 1), "sleep 100 runs in the kept pane")
        quit_chord(app)
        try:
            app.proc.wait(timeout=CEILING)
        except subprocess.TimeoutExpired:
            pass
        check(app.proc.poll() is not None, "Ctrl+Shift+Q quits without asking")
        check("app: confirmClose" not in app.log(), "no alert for kept panes")
        check(len(sleepers(app.root)) == 1, "and their sleep runs on in the keeper")
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()


def quit_asks_about_a_pane_without_keeper():
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w", encoding="utf-8") as f:
        f.write("[General]\nsessionKeeper=false\n")
    app = App.start(second=False, root=root)
    try:
        pane = app.first_pane()
        check(pane["keeper"] is None, "with the keeper off the pane has none")
        app.call("type", id=pane["id"], text="sleep 100\r")
        check(wait(lambda: len(sleepers(root)) == 1), "sleep 100 runs in the pane")
        check(wait(lambda: app.call("panes")["panes"][0]["title"] == "sleep"), "the pane knows it runs sleep")
        quit_chord(app)
        check(wait(lambda: "app: confirmClose tarnwick busy=[" in app.log()), "quitting asks")
        dialog = wait(lambda: xdotool("search", "--onlyvisible", "--name", "^tarnwick$"))
        check(bool(dialog), "an alert window shows")
        for d in (dialog or "").split():
            xdotool("windowfocus", "--sync", d)
        xdotool("key", "Escape")
        check(wait(lambda: "app: quit cancelled" in app.log()), "Escape cancels the quit")
        # A reply from the socket: the cancel has been handled to its end.
        panes = app.call("panes")["panes"]
        check(app.proc.poll() is None, "the application runs on")
        check(len(panes) == 1 and len(sleepers(root)) == 1, "the pane and its sleep are kept")
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    with openbox():
        close_hides_and_reopen_shows()
        quit_asks_about_a_pane_without_keeper()
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
