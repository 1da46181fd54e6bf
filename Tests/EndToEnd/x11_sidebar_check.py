#!/usr/bin/env python3
"""Sidebar, title bar and focus under a real X server (run under xvfb-run with
a 24-bit screen): clicks with xdotool move the focus between two panes, the
left one (focus reporting on, under `cat -v`) sees one focus-out and one
focus-in per change and nothing for a click that changes nothing; the
clicked pane's sidebar row is selected; a light theme recolours the title bar
and the sidebar (screenshots of the root window before and after).

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_sidebar_check.py [OUTDIR]
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, wait, xdotool  # noqa: E402

def geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def pixels(png, x, y, height):
    """A column of `height` pixels from (x, y) down."""
    out = subprocess.run(["convert", png, "-crop", f"1x{height}+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True).stdout
    colours = []
    for line in out.splitlines()[1:]:
        hexpart = line.split("#")[1][:6] if "#" in line else ""
        if len(hexpart) == 6:
            colours.append(tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4)))
    return colours


def longest_run(colours):
    best, best_len, cur, cur_len = None, 0, None, 0
    for c in colours:
        cur_len = cur_len + 1 if c == cur else 1
        cur = c
        if cur_len > best_len:
            best, best_len = cur, cur_len
    return best, best_len


def brightness(rgb):
    return sum(rgb) / 3 if rgb else -1


def chrome_colours(app, out, name):
    """Title bar and sidebar pixels of a screenshot of the whole screen."""
    window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
    app.call("resizewin", w=1200, h=800, x=0, y=0, front=True)
    check(wait(lambda: geometry(window)[2:] == (1200, 800)), f"the window is 1200 x 800 ({geometry(window)})")
    x, y, w, h = geometry(window)
    side = app.call("sidebar")["width"]
    shot = os.path.join(out, name)

    def sample():
        subprocess.run(["import", "-window", "root", shot], check=True)
        # The title bar is the first long run of one colour under the menu
        # bar, between the title and the find pill; the sidebar is sampled
        # low in the list, below every row.
        run, length = longest_run(pixels(shot, x + side + 160, y, 90))
        return run if length >= 30 else None, pixels(shot, x + side // 2, y + h - 30, 1)[0]

    # Painted once two screenshots in a row agree and show a title bar.
    last = [None]

    def settled():
        now, before = sample(), last[0]
        last[0] = now
        return now if now == before and now[0] is not None else None
    title_bar, sidebar = wait(settled) or last[0]
    return title_bar, sidebar, (window, x, y, w, h, side)


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-sidebar-")
    app = App.start(extra_env={"SHELL": "/bin/sh"})
    try:
        a = app.first_pane()["id"]
        dark_title, dark_side, (window, x, y, w, h, side) = chrome_colours(app, out, "dark.png")
        b = app.call("split", id=a)["id"]
        check(wait(lambda: len(app.call("sidebar")["rows"]) == 3), "a split tab has three rows")

        app.call("type", id=a, text="printf '\\033[?1004h'; echo FOCUS-ON; cat -v\r")
        check(wait(lambda: any(l.strip() == "FOCUS-ON" for l in app.call("screen", id=a)["lines"])),
              "the left pane asks for focus reports")
        # Pane centres: the canvas fills the window right of the sidebar.
        column = side + 1
        left = (x + column + (w - column) // 4, y + h // 2)
        right = (x + column + 3 * (w - column) // 4, y + h // 2)

        def click(at):
            xdotool("mousemove", str(at[0]), str(at[1]))
            xdotool("click", "1")
            time.sleep(0.6)  # past the double-click interval: the next click is a single one

        def reports():
            lines = app.call("screen", id=a)["lines"]
            return "".join(l.strip() for l in lines if "^[[" in l)

        def selected_pane():
            rows = app.call("sidebar")["rows"]
            return next((r["pane"] for r in rows if r["selected"]), None)

        xdotool("windowfocus", "--sync", window)
        click(right)
        # Whatever the left pane heard before the right one had the focus
        # (the window's activation); from here each change adds one report.
        base = reports()
        check(base in ("", "^[[O", "^[[I^[[O"), f"the left pane is out of focus ({base!r})")
        click(left)
        check(wait(lambda: reports() == base + "^[[I",), f"clicking the left pane: one focus-in ({reports()!r})")
        check(selected_pane() == 0, "the left pane's row is selected")
        click(right)
        check(wait(lambda: reports() == base + "^[[I^[[O",),
              f"clicking the right pane: one focus-out ({reports()!r})")
        check(selected_pane() == 1, "the right pane's row is selected")
        click(right)
        check(reports() == base + "^[[I^[[O", f"clicking it again sends nothing ({reports()!r})")
        click(left)
        check(wait(lambda: reports() == base + "^[[I^[[O^[[I",), f"clicking back: one focus-in ({reports()!r})")
        app.stop(remove=False)

        config = os.path.join(app.root, "config", "tarnwick")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "tarnwick.conf"), "a") as f:
            f.write("[General]\ntheme=velmLight\n")
        app = App.start(extra_env={"SHELL": "/bin/sh"}, root=app.root)
        app.first_pane()
        light_title, light_side, _ = chrome_colours(app, out, "light.png")
        print(f"     title bar {dark_title} -> {light_title}, sidebar {dark_side} -> {light_side}; shots in {out}")
        check(brightness(dark_title) < 80 < brightness(light_title), "the title bar turns light")
        check(brightness(dark_side) < 80 < brightness(light_side), "the sidebar turns light")
    finally:
        app.stop()
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
