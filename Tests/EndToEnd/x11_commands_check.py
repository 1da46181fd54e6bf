#!/usr/bin/env python3
"""Window commands under a real X server, typed and clicked with xdotool:
the find pill opens the palette, "usr/share" and Return select the tab whose
folder that is, Escape hides it, its empty field's placeholder stands out; double-clicking a tab row renames the tab
(window title too) and the old name does not show through the field, Escape
leaves it, spaces only remove the name; "hittest"
over the second sidebar row reports row 1 and "chrome" outside full screen
has no band.

    xvfb-run -a python3 Tests/EndToEnd/x11_commands_check.py
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11_renderer_check import png_pixels  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

def click(x, y, double=False):
    pointer_at(x, y)
    if double:
        xdotool("click", "--repeat", "2", "--delay", "80", "1")
    else:
        xdotool("click", "1")


def editing(app, at):
    """Whether a row's name editor is open at the point `at`."""
    return any(w.startswith("QLineEdit ") for w in app.call("hittest", x=at[0], y=at[1])["chain"])


def editor_rect(app, at):
    """The name editor's (x, y, w, h) in window coordinates."""
    for w in app.call("hittest", x=at[0], y=at[1])["chain"]:
        if w.startswith("QLineEdit "):
            return [int(v) for v in re.findall(r"-?\d+", w.split(" ", 1)[1])[:4]]
    return None


def inked_columns(app, pane_id, rect):
    """Columns inside the editor (its frame left out) holding anything but its
    background: the old title drawn under a see-through field shows as many."""
    reply = app.call("windowshot", id=pane_id)
    if "path" not in reply or not rect:
        return None
    x, y, w, h = rect
    rows = png_pixels(reply["path"])[2][y + 4:y + h - 4]
    counts = {}
    for row in rows:
        for px in row[x + 4:x + w - 4]:
            counts[px[:3]] = counts.get(px[:3], 0) + 1
    ground = max(counts, key=counts.get)
    return sum(1 for c in range(x + 4, x + w - 4) if any(tuple(row[c][:3]) != ground for row in rows))


def placeholder_spread(app, folder):
    """Brightest minus darkest grey of the palette's empty query field (its
    top strip, the text cursor's columns at the left left out), from a
    screenshot: a placeholder drawn near the ground's colour spreads little."""
    frame = next((w["frame"] for w in app.call("chrome")["windows"]
                  if w["class"] == "CommandPalette" and w["visible"]), None)
    if not frame:
        return None
    x, y, w, _ = [int(v) for v in re.findall(r"-?\d+", frame)[:4]]
    path = os.path.join(folder, "palette.png")
    subprocess.run(["import", "-window", "root", "-crop", f"{w - 60}x22+{x + 30}+{y + 16}", "+repage",
                    "-type", "TrueColor", "-define", "png:color-type=2", path], check=False)
    greys = [(r * 299 + g * 587 + b * 114) // 1000 for row in png_pixels(path)[2] for r, g, b in
             (px[:3] for px in row)]
    return max(greys) - min(greys)


def palette_visible(app):
    return any(w["class"] == "CommandPalette" and w["visible"] for w in app.call("chrome")["windows"])


def find_row(app, row):
    """Screen point over sidebar row `row`, found by hit-testing down the sidebar."""
    for y in range(40, 600, 4):
        info = app.call("hittest", x=100, y=y)
        if info.get("sidebar", {}).get("row") == row:
            return 100, y + 6
    return None


def find_pill(app):
    """The pill sits in the middle of the title bar, below the menu bar."""
    def pill(x, y):
        return app.call("hittest", x=x, y=y).get("hit") == "QPushButton"
    for y in range(24, 80, 4):
        for x in range(560, 900, 8):
            if pill(x, y):
                right = x
                while pill(right + 4, y):
                    right += 4
                bottom = y
                while pill(x, bottom + 2):
                    bottom += 2
                return (x + right) // 2, (y + bottom) // 2 + 1
    return None


def window_title():
    window = (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [""])[0]
    return xdotool("getwindowname", window) if window else ""


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    app = App.start(extra_env={"SHELL": "/bin/sh"})
    try:
        first = app.first_pane()["id"]
        app.call("type", id=first, text="cd /usr/share\r")
        check(wait(lambda: "/usr/share" in app.call("sidebar")["rows"][0]["subtitle"]), "tab 0 is in /usr/share")
        app.call("newTab")
        app.call("resizewin", w=1200, h=800, x=0, y=0, front=True)
        check(wait(lambda: any(w["visible"] and w["geometry"][2:] == [1200, 800] for w in app.call("windows")["windows"])),
              "the window is 1200 x 800")

        chrome = app.call("chrome")
        check(chrome["fullScreen"] is False and chrome["bandHeight"] == 0, "chrome: not full screen, no band")
        check(not any(k in chrome for k in ("bandTree", "bandHasShadow", "bandTailLayers")), "chrome: no band keys")
        second_row = find_row(app, 1)
        check(second_row is not None, "hittest over the second sidebar row reports row 1")
        check(app.call("hittest", x=100, y=100)["sidebar"]["activeIndex"] == 1, "tab 1 is active")

        pill = find_pill(app)
        if check(pill is not None, "the find pill is found in the title bar"):
            click(*pill)
            check(wait(lambda: palette_visible(app)), "clicking the find pill shows the palette")
            xdotool("type", "--delay", "40", "usr/share")
            xdotool("key", "Return")
            check(wait(lambda: app.call("hittest", x=100, y=100)["sidebar"]["activeIndex"] == 0),
                  "usr/share and Return select tab 0")
            check(not palette_visible(app), "running an item hides the palette")
            click(*pill)
            check(wait(lambda: palette_visible(app)), "the palette shows again")
            spread = placeholder_spread(app, app.root)
            check(spread is not None and spread >= 60, f"the empty field's placeholder reads (grey spread {spread})")
            xdotool("key", "Escape")
            check(wait(lambda: not palette_visible(app)), "Escape hides the palette")

        first_row = find_row(app, 0)
        if check(first_row is not None, "the first tab row is found"):
            click(*first_row, double=True)
            check(wait(lambda: editing(app, first_row)), "a double click opens the name editor")
            xdotool("type", "--delay", "30", "renamed")
            xdotool("key", "Return")
            check(wait(lambda: app.call("sidebar")["rows"][0]["title"] == "renamed"), "Return renames the tab")
            check(wait(lambda: window_title() == "renamed"), "the window title follows")
            check(wait(lambda: not editing(app, first_row)), "and closes the editor")
            click(*first_row, double=True)
            check(wait(lambda: editing(app, first_row)), "the editor opens again")
            xdotool("type", "--delay", "30", "other")
            xdotool("key", "Escape")
            check(wait(lambda: not editing(app, first_row)), "Escape closes the editor")
            check(app.call("sidebar")["rows"][0]["title"] == "renamed", "Escape leaves the name")
            click(*first_row, double=True)
            check(wait(lambda: editing(app, first_row)), "and once more")
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "30", "   ")
            # Only spaces and the text cursor are in the field now.
            rect = editor_rect(app, first_row)
            check(wait(lambda: (inked_columns(app, first, rect) or 99) <= 3),
                  f"the old name does not show through the editor ({inked_columns(app, first, rect)} columns inked)")
            xdotool("key", "Return")
            check(wait(lambda: app.call("sidebar")["rows"][0]["title"] != "renamed"),
                  "spaces only remove the custom name")
    finally:
        app.stop(failed=bool(failures))
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
