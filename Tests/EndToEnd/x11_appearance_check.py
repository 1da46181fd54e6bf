#!/usr/bin/env python3
"""Texts, themes and fonts under a real X server (run under `xvfb-run -a`):
with "languageCode" de the Shell menu reads German, a user theme colours the
terminal, and Ctrl+Shift+Plus / Ctrl+Shift+0 change "fontSize" and the
terminal's size.

    xvfb-run -a python3 Tests/EndToEnd/x11_appearance_check.py [OUTDIR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, conf_value, failures, poll, wait, xdotool  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
def pixel(shot, x, y):
    out = subprocess.run(["convert", shot, "-crop", f"1x1+{x}+{y}", "txt:-"], capture_output=True, text=True).stdout
    m = re.search(r"#([0-9A-Fa-f]{6})", out)
    return ("#" + m.group(1).upper()) if m else None


def stty_size(app, pane):
    app.call("type", id=pane, text="clear; stty size\r")
    def read():
        for line in app.call("screen", id=pane)["lines"]:
            m = re.fullmatch(r"\s*(\d+) (\d+)\s*", line)
            if m:
                return int(m.group(1)), int(m.group(2))
        return None
    return wait(read)


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-shots-")
    os.makedirs(out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    for d in ("config/tarnwick", "data/tarnwick/themes"):
        os.makedirs(f"{root}/{d}", mode=0o700, exist_ok=True)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w", encoding="utf-8") as f:
        f.write("[General]\nlanguageCode=de\ntheme=user.ocean\n")
    shutil.copy(os.path.join(HERE, "..", "fixtures", "themes", "ocean.json"), f"{root}/data/tarnwick/themes/")
    app = App.start(second=False, root=root, extra_env={"SHELL": "/bin/bash"})
    try:
        pane = app.first_pane()["id"]
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        check(window is not None, "one visible window")
        geo = xdotool("getwindowgeometry", "--shell", window)
        g = dict(line.split("=") for line in geo.splitlines() if "=" in line)
        x, y, w, h = int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
        first = stty_size(app, pane)
        check(first is not None, f"stty size reads {first}")

        shot = f"{out}/theme.png"

        def background():
            subprocess.run(["import", "-window", "root", shot], check=False)
            return pixel(shot, x + w - 30, y + h - 30)
        colour = wait(lambda: (lambda c: c if c == "#204060" else None)(background())) or background()
        check(colour == "#204060", f"the terminal background is the user theme's #204060 ({colour})")

        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+shift+plus")
        check(wait(lambda: conf_value(root, "fontSize") == "14"), f"fontSize is 14 ({conf_value(root, 'fontSize')})")
        xdotool("key", "--clearmodifiers", "ctrl+shift+plus")
        check(wait(lambda: conf_value(root, "fontSize") == "15"), f"fontSize is 15 ({conf_value(root, 'fontSize')})")
        bigger = wait(lambda: (lambda s: s if s and s != first else None)(stty_size(app, pane)))
        check(bigger is not None and first is not None and bigger[0] < first[0] and bigger[1] < first[1],
              f"the terminal is smaller: {first} then {bigger}")
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+shift+0")
        check(wait(lambda: conf_value(root, "fontSize") == "13"), f"fontSize is 13 ({conf_value(root, 'fontSize')})")
        again = wait(lambda: (lambda s: s if s == first else None)(stty_size(app, pane)))
        check(again == first, f"and the first size is back ({again})")

        # The Shell menu: the second title of the bar.
        def shown():
            return set(xdotool("search", "--onlyvisible", "--class", "tarnwick").split())
        before = shown()
        xdotool("mousemove", str(x + 95), str(y + 12), "click", "1")
        check(bool(wait(lambda: shown() - before)), "the Shell menu opens")
        menu_shot = f"{out}/shell-menu-de.png"
        subprocess.run(["import", "-window", "root", menu_shot], check=False)
        print(f"screenshot {menu_shot}")
        check(poll(lambda: "menu: built in de" in app.log()), "the menu was built in German")
        xdotool("key", "Escape")
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
