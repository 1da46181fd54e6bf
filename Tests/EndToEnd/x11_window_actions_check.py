#!/usr/bin/env python3
"""Window actions a newcomer meets, under a real X server with openbox (run
under `xvfb-run -a`; starts openbox itself):

- Ctrl+Shift+H unmaps every window of the application (the terminal window
  and the settings window); a second `tarnwick` maps them again and the
  terminal draws the text typed meanwhile.
- Ctrl+Shift+M iconifies the window; a second `tarnwick`, and the window's
  entry in another window's Window menu, each show it again and focus it.
- Ctrl+Shift+P, "light", Return stores the light theme in "theme"; the
  terminal's background, its padding, the gutters and the menu bar turn
  light.
- A zoomed terminal in a tab that also holds a code editor and a markdown
  pane covers them: where they were, the screenshot shows the terminal.

Screenshots are kept in OUTDIR (default: a temporary folder).

    xvfb-run -a python3 Tests/EndToEnd/x11_window_actions_check.py [OUTDIR]
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import CEILING, check, conf_value, failures, openbox, pointer_at, wait, xdotool  # noqa: E402

OUT = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-shots-")


def visible_windows():
    return [w for w in xdotool("search", "--onlyvisible", "--class", "tarnwick").split() if w]


def shot(name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-window", "root", path], check=False)
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-crop", f"1x1+{int(x)}+{int(y)}", "txt:-"],
                         capture_output=True, text=True).stdout
    m = re.search(r"#([0-9A-Fa-f]{6})", out)
    return tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4)) if m else None


def colours(path, rect):
    """How many colours the rectangle [x, y, w, h] holds: 1 for an empty
    area, many where text is drawn."""
    x, y, w, h = map(int, rect)
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format", "%k", "info:"],
                         capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else 0


def darkest(path, rect):
    """The darkest grey level (0-255) in the rectangle [x, y, w, h]."""
    x, y, w, h = map(int, rect)
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "gray",
                          "-format", "%[fx:int(255*minima)]", "info:"], capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else 255


def light(rgb):
    return rgb is not None and sum(rgb) / 3 > 190


def cards(app):
    """Pane id → [x, y, w, h] of its card, and of its header, in screen pixels."""
    out = {}
    for window in app.call("windows")["windows"]:
        for tab in window["tabs"]:
            for p in tab["panes"]:
                if "card" in p:
                    out[p["id"]] = (p["card"], p.get("header"))
    return out


def text_area(card, header):
    """The part of a card below its header, clear of the card's edges."""
    x, y, w, h = card
    top = (header[1] + header[3] - y) if header else 0
    return [x + 8, y + top + 4, w - 40, h - top - 12]


def focus_terminal(app):
    window = wait(lambda: (visible_windows() or [None])[0])
    xdotool("windowactivate", "--sync", window)
    xdotool("windowfocus", "--sync", window)
    return window


def hide_and_show_again():
    app = App.start(second=False, extra_env={"SHELL": "/bin/bash"})
    try:
        pane = app.first_pane()["id"]
        check(wait(lambda: len(visible_windows()) == 1), "one terminal window")
        app.call("openSettings")
        check(wait(lambda: len(visible_windows()) == 2), "and the settings window")
        focus_terminal(app)
        xdotool("key", "--clearmodifiers", "ctrl+shift+h")
        check(wait(lambda: not visible_windows()), f"Ctrl+Shift+H unmaps every window ({visible_windows()})")
        check("→ tarnwick::MainMenu" in app.log().split("menu: hide:", 1)[-1][:40],
              "the menu's own Hide answers, not the focused view")
        app.call("type", id=pane, text="clear; printf 'DRAWN%.0s ' $(seq 40); echo\r")
        app.wait_screen(pane, lambda lines: any("DRAWN DRAWN" in l for l in lines), what="the text typed while hidden")
        again = subprocess.run([app.binary], env={k: v for k, v in app.env.items() if k != "TARNWICK_TEST_SOCKET"},
                               capture_output=True, timeout=CEILING)
        check(again.returncode == 0, "a second tarnwick hands over and exits 0")
        check(wait(lambda: len(visible_windows()) == 2), "both windows are mapped again")
        card, header = wait(lambda: cards(app).get(pane))
        area = text_area(card, header)
        area[3] = min(area[3], 60)
        drawn = wait(lambda: colours(shot("hide-shown-again.png"), area) > 4)
        check(drawn, f"the terminal draws its text again ({colours(os.path.join(OUT, 'hide-shown-again.png'), area)}"
                     f" colours in {area})")
        minimize_and_bring_back(app, again_cmd=lambda: subprocess.run(
            [app.binary], env={k: v for k, v in app.env.items() if k != "TARNWICK_TEST_SOCKET"},
            capture_output=True, timeout=CEILING))
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()


def iconic(window):
    return "Iconic" in subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True).stdout


def minimize(window):
    """Ctrl+Shift+M in the window: the id once the window manager iconified it."""
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+shift+m")
    return wait(lambda: iconic(window) and window not in visible_windows())


def in_front(window):
    return window in visible_windows() and not iconic(window) and xdotool("getactivewindow") == window


def minimize_and_bring_back(app, again_cmd):
    """Window > Minimize, then a second tarnwick, then the window's entry in
    another window's Window menu: each shows the window and focuses it."""
    first_pane = app.first_pane()["id"]
    # The settings window is open too.
    first = str(app.call("windows")["windows"][0]["windowId"])
    check(first in visible_windows(), f"the terminal window {first} is visible ({visible_windows()})")
    check(minimize(first) is True, f"Ctrl+Shift+M iconifies the terminal window ({visible_windows()})")
    check(again_cmd().returncode == 0, "a second tarnwick hands over")
    check(wait(lambda: in_front(first)), f"it shows the minimized window and focuses it (active "
                                         f"{xdotool('getactivewindow')}, iconic {iconic(first)})")
    # A second window, whose Window menu lists the first.
    xdotool("key", "--clearmodifiers", "ctrl+shift+n")
    second = wait(lambda: (lambda w: str(w[1]["windowId"]) if len(w) == 2 and w[1]["visible"] else None)(
        app.call("windows")["windows"]))
    check(second is not None and second in visible_windows(), "Ctrl+Shift+N opens a second window")
    if not second:
        return
    check(minimize(first) is True, "the first window minimized again")
    xdotool("windowactivate", "--sync", second)
    other = next((p["id"] for w in app.call("windows")["windows"] for t in w["tabs"] for p in t["panes"]
                  if p["id"] != first_pane), None)
    menus = {m["title"]: m["rect"] for m in app.call("chrome", id=other).get("menuBar", [])}
    check("Window" in menus, f"the second window's menu bar has Window ({sorted(menus)})")
    if "Window" not in menus:
        return
    x, y, w, h = menus["Window"]
    shown = set(visible_windows())
    pointer_at(x + w // 2, y + h // 2)
    xdotool("click", "1")
    check(wait(lambda: set(visible_windows()) - shown), "the Window menu opens")
    # The windows are the menu's last entries, in opening order: the first
    # window is the one before the last.
    xdotool("key", "--delay", "80", "Up", "Up", "Return")
    check(wait(lambda: in_front(first)), f"its entry in the Window menu shows the minimized window and focuses it "
                                         f"(active {xdotool('getactivewindow')}, iconic {iconic(first)})")


def palette_applies_light_theme(app, pane):
    card, header = cards(app)[pane]
    x, y, w, h = card
    corner = (x + w - 30, y + h - 20)
    check(not light(pixel(shot("palette-before.png"), *corner)), "the terminal starts dark")
    focus_terminal(app)
    xdotool("key", "--clearmodifiers", "ctrl+shift+p")
    check(wait(lambda: len(visible_windows()) >= 2), "the palette opens")
    xdotool("type", "--delay", "20", "light")
    palette = shot("palette-light.png")
    print(f"screenshot {palette}")
    xdotool("key", "Return")
    check(wait(lambda: conf_value(app.root, "theme") == "velmLight"),
          f"the palette stores theme=velmLight ({conf_value(app.root, 'theme')})")
    check(wait(lambda: light(pixel(shot("palette-after.png"), *corner))),
          f"and the terminal turns light ({pixel(os.path.join(OUT, 'palette-after.png'), *corner)})")
    # The chrome around it follows: the menu bar, the gap between the card
    # and the tab's edge, and the card's padding around the cells.
    after = os.path.join(OUT, "palette-after.png")
    gx, gy, gw, gh = app.call("windows")["windows"][0]["geometry"]
    spots = {"the menu bar": (gx + gw - 20, gy + 8), "the gutter left of the card": (x - 2, y + h // 2),
             "the padding inside the card": (x + 4, y + h // 2)}
    for name, spot in spots.items():
        check(light(pixel(after, *spot)), f"{name} is light ({pixel(after, *spot)} at {spot})")
    # The header's close glyph (its button is the header's last, 6 px in)
    # stays readable: dark strokes on the light header.
    hx, hy, hw, hh = header
    box = [hx + hw - 6 - 22 + 4, hy + (hh - 22) // 2 + 4, 14, 14]
    check(wait(lambda: darkest(shot("palette-after.png"), box) < 150),
          f"the pane's close glyph is readable (darkest {darkest(after, box)} in {box})")


def zoom_covers_editor_and_markdown(app, pane, folder):
    code = app.call("openCode", id=pane, root=folder)
    check(code.get("ok"), f"a code editor pane ({code})")
    md = app.call("openMarkdown", id=pane, path=os.path.join(folder, "notes.md"))
    check(md.get("ok"), f"a markdown pane ({md})")
    others = [code.get("pane"), md.get("pane")]
    before = wait(lambda: (lambda c: c if all(o in c for o in others) and len(c) == 3 else None)(cards(app)))
    check(before is not None, "three panes in the tab")
    if not before:
        return
    # Inside, clear of the zoomed terminal's own frame and side buttons.
    areas = {o: (lambda a: [a[0], a[1] + 20, a[2] - 60, a[3] - 40])(text_area(*before[o])) for o in others}
    # Each shows its page: text, lines, gutters, many colours.
    for other in others:
        drawn = wait(lambda: colours(shot("zoom-before.png"), areas[other]) > 4)
        check(drawn, f"before the zoom pane {other} shows its page")
    term_card, _ = before[pane]
    zoomed = app.call("zoom", id=pane, toggle=True)
    check(zoomed.get("zoomed"), f"the terminal is zoomed ({zoomed})")
    grown = wait(lambda: (lambda c: c if c[pane][0][2] > term_card[2] and c[pane][0][3] > term_card[3] else None)(
        cards(app)))
    check(grown is not None, "its card fills the tab")
    if not grown:
        return
    # Below its prompt line the zoomed terminal is empty: one plain colour,
    # no page of the panes left under it painted over it.
    x, y, w, h = text_area(*grown[pane])
    below_prompt = [x, y + 28, w - 60, h - 40]
    plain = wait(lambda: colours(shot("zoom.png"), below_prompt) <= 2)
    check(plain, f"only the zoomed terminal shows ({colours(os.path.join(OUT, 'zoom.png'), below_prompt)}"
                 f" colours in {below_prompt})")
    back = app.call("zoom", id=pane, toggle=True)
    check(not back.get("zoomed"), "unzoomed")
    check(wait(lambda: colours(shot("unzoom.png"), areas[others[0]]) > 4), "and the code editor shows again")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    os.makedirs(OUT, exist_ok=True)
    with openbox():
        hide_and_show_again()
        folder = tempfile.mkdtemp(prefix="tw-zoom-")
        with open(os.path.join(folder, "notes.md"), "w", encoding="utf-8") as f:
            f.write("# Notes\n\nA markdown pane.\n")
        with open(os.path.join(folder, "main.py"), "w", encoding="utf-8") as f:
            f.write("print('hi')\n")
        app = App.start(extra_env={"SHELL": "/bin/bash"})
        try:
            pane = app.first_pane()["id"]
            check(wait(lambda: len(visible_windows()) == 1), "a test instance's window")
            xdotool("windowsize", visible_windows()[0], "1200", "800")
            palette_applies_light_theme(app, pane)
            zoom_covers_editor_and_markdown(app, pane, folder)
        finally:
            if failures:
                print(app.log()[-3000:], file=sys.stderr)
            app.stop()
    print(f"screenshots in {OUT}")
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
