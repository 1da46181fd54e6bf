#!/usr/bin/env python3
"""Recording, playback and export through the test socket (run under
`xvfb-run -a`): a bash pane records itself to Documents (the header's red
badge showing only while it records), the cast plays in a new tab that
ignores typing, and two quick exports of the output ring keep four distinct
private files.

    xvfb-run -a python3 Tests/EndToEnd/x11_recording_check.py [SCREENSHOT_DIR]
"""
import json
import os
import re
import shlex
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11_renderer_check import png_pixels  # noqa: E402
from x11check import check, failures, wait  # noqa: E402


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def output_of_cast(path):
    """The output events' text, joined, as a player would print it."""
    with open(path, encoding="utf-8") as f:
        header = json.loads(f.readline())
        events = [json.loads(line) for line in f if line.strip()]
    return header, "".join(e[2] for e in events if e[1] == "o")


def red_pixels(app, pane):
    """Pixels of the pane's window in the recording badge's red."""
    reply = app.call("windowshot", id=pane)
    if "path" not in reply:
        return -1
    return sum(1 for row in png_pixels(reply["path"])[2] for r, g, b in row if r > 180 and g < 100 and b < 100)


def screenshot(folder, name):
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, name)], check=False)


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    shots = sys.argv[1] if len(sys.argv) > 1 else None
    app = App.start(second=False, extra_env={"SHELL": "/bin/bash"})
    try:
        pane = app.first_pane()["id"]
        documents = os.path.join(app.root, "home", "Documents")
        size = app.call("history", id=pane)

        plain = red_pixels(app, pane)
        started = app.call("record", id=pane)
        # A window still settling under load can change the pane's size while
        # the recording starts: the header holds one of the two sizes.
        settled = app.call("history", id=pane)
        sizes = {(size["cols"], size["rows"]), (settled["cols"], settled["rows"])}
        path = started.get("path", "")
        check(started.get("recording") is True and os.path.dirname(path) == documents,
              f"record starts a recording in Documents ({started})")
        app.call("type", id=pane, text="printf 'caf\\xc3\\xa9\\n'; seq 3\r")
        app.wait_screen(pane, lambda lines: "café" in lines and "3" in lines, what="café and seq's output")
        screenshot(shots, "recording.png")
        check(wait(lambda: red_pixels(app, pane) > plain + 50), "the header shows the red badge while recording")
        stopped = app.call("record", id=pane)
        check(stopped == {"recording": False, "path": path}, f"record again stops it, same path ({stopped})")
        check(wait(lambda: 0 <= red_pixels(app, pane) <= plain), "the red badge is gone once stopped")

        check(mode(path) == 0o600, f"the recording is 0600 ({oct(mode(path))})")
        check(mode(documents) == 0o700, "Documents was made private")
        header, text = output_of_cast(path)
        recorded = (header.get("width"), header.get("height"))
        check(header.get("version") == 2 and recorded in sizes,
              f"the header has version 2 and the pane's size ({header}, {sizes})")
        check("café" in text, "the recorded output holds café")
        # asciinema reads its controlling terminal: give it one.
        cat = subprocess.run(["script", "-qec", "asciinema cat " + shlex.quote(path), "/dev/null"],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        # The shell's own marks and folder reports (OSC 133, OSC 7) and mode
        # switches travel in the recording too; compare the text alone.
        plain = re.sub(r"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b\[[0-9;?]*[a-zA-Z]", "", cat.stdout)
        lines = [l.strip() for l in plain.splitlines()]
        check(cat.returncode == 0 and "café" in lines and all(n in lines for n in ("1", "2", "3")),
              f"asciinema cat prints café, 1, 2, 3 ({lines[-6:]}, {cat.stderr.strip()[-200:]})")

        played = app.call("playcast", path=path)
        check((played.get("cols"), played.get("rows")) == recorded and played.get("events", 0) > 0,
              f"playcast answers the recorded size and events ({played})")
        replay = played.get("id")
        screen = app.wait_screen(replay, lambda l: "café" in l and "1" in l and "2" in l and "3" in l,
                                 what="the played recording")
        screenshot(shots, "playback.png")
        app.call("type", id=replay, text="echo typed\r")
        check(app.call("screen", id=replay)["lines"] == screen, "typing into the playing pane changes nothing")
        check(app.call("record", id=replay).get("recording") is False, "a replaying pane is never recorded")
        bogus = os.path.join(app.root, "not-a-cast.cast")
        with open(bogus, "w") as f:
            f.write("hello\n")
        check(app.call("playcast", path=bogus) == {"error": "cast unreadable / no window"},
              "a file that is no cast is refused")

        first = app.call("ringdump", id=pane)
        second = app.call("ringdump", id=pane)
        files = [first.get("cast"), first.get("raw"), second.get("cast"), second.get("raw")]
        check(None not in files and len(set(files)) == 4, f"two exports leave four distinct files ({files})")
        check(all(f and os.path.exists(f) and mode(f) == 0o600 for f in files), "every export file is 0600")
        folder = os.path.dirname(first.get("cast") or "")
        check(folder.startswith(os.path.join(app.root, "run")) and mode(folder) == 0o700,
              f"exports go to the driver's private folder ({folder})")
        check(second.get("bytes", 0) - first.get("bytes", 0) == 6, "each dump counts its 6-byte marker")
        stem = os.path.basename(first.get("cast") or "x.cast")[:-len(".cast")]
        later = os.path.basename(second.get("cast") or "")
        if later.startswith(stem):  # both within one second
            check(later == stem + "-2.cast", f"the second export of that second is named -2 ({later})")
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
