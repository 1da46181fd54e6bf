#!/usr/bin/env python3
"""Paths and links opened from a pane, and wide mode, under a real X server
(run under `xvfb-run -a -s "-screen 0 1600x1200x24"`). The desktop opener is
a fake `xdg-open` first on the application's PATH that logs its argument.

- printed paths (in an agent's box with ":42:7", cut across two box rows,
  glued to Japanese prose, with a space under the home folder), a web
  address, an OSC 8 link to a folder over a file name: "link" gives the
  token and the file, "open" hands it to xdg-open;
- an executable script, plain and as an OSC 8 link: nothing opened;
- an OSC 8 link of 1 MiB: refused as too long, with the text the user sees;
- Ctrl+click with xdotool opens a printed path, Ctrl+Shift+click and a
  Ctrl+click with Caps Lock on do not;
- "resolvePath" finds a bare name below the pane's folder;
- "wide" widens the terminal to the screen, is saved and restored, and goes.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_links_check.py [SHOT.png]
"""
import os
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from needs import zsh  # noqa: E402
from twdriver import App  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

BOX = "\u2502"
# A program's output posing as a link: no desktop opener takes an argument this long.
HUGE_LINK = "https://example.org/" + "a" * (1 << 20)


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in text)


def find(lines, needle, prefix=""):
    """(row, column of the needle's first cell) on the first screen line that
    begins with `prefix` and holds the needle, or None."""
    for row, line in enumerate(lines):
        at = line.find(needle)
        if at >= 0 and line.startswith(prefix):
            return row, width(line[:at])
    return None


def main():
    shot = sys.argv[1] if len(sys.argv) > 1 else None
    root = tempfile.mkdtemp(prefix="tw-links-")
    opened_log = f"{root}/opened.log"
    os.makedirs(f"{root}/bin")
    with open(f"{root}/bin/xdg-open", "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened_log}'\n")
    os.chmod(f"{root}/bin/xdg-open", 0o755)
    home = f"{root}/home"
    proj = f"{home}/proj"
    os.makedirs(f"{proj}/src")
    os.makedirs(f"{home}/My Docs")
    for path in (f"{proj}/src/app.ts", f"{home}/My Docs/report.pdf"):
        open(path, "w").close()
    with open(f"{proj}/run.sh", "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(f"{proj}/run.sh", 0o755)
    with open(f"{home}/.zshrc", "w") as f:
        f.write("PS1='tw$ '\n")
    # Files clicked in a terminal open in the built-in editor by default;
    # this check follows them to the desktop's opener.
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\nterminalFilesInternal=false\n")
    shell = zsh()
    env = {"PATH": f"{root}/bin:" + os.environ.get("PATH", ""), "SHELL": shell, "BROWSER": None}
    app = App.start(root=root, extra_env=env)
    ok = False
    try:
        pane = app.first_pane()["id"]
        app.call("type", id=pane, text="cd ~/proj && clear\r")
        wait(lambda: app.call("resolvePath", id=pane, text="src/app.ts").get("path"))
        cols = app.call("probe", id=pane)["cols"]
        app_ts = os.path.realpath(f"{proj}/src/app.ts")
        report = os.path.realpath(f"{home}/My Docs/report.pdf")

        # The fixture screen, printed by cat from a file.
        # The upper part ends in the last column: the agent wrapped it there.
        upper = f"{BOX} look at "
        upper += " " * (cols - width(upper) - len("src/ap")) + "src/ap"
        osc8 = lambda target, text: f"\x1b]8;;{target}\x1b\\{text}\x1b]8;;\x1b\\"
        fixture = "\r\n".join([
            f"{BOX} see src/app.ts:42:7 for details {BOX}",
            upper, f"{BOX} p.ts next",
            "\u8a73\u7d30\u306fsrc/app.ts\u3092\u53c2\u7167",
            "open ~/My Docs/report.pdf now",
            "web https://example.org/x",
            "script run.sh",
            "linked " + osc8(f"file://{proj}/run.sh", "runner"),
            "folder " + osc8(f"file://{proj}/src", "src/app.ts"),
            "huge " + osc8(HUGE_LINK, "link"),
        ]) + "\r\n"
        with open(f"{root}/fixture.txt", "w") as f:
            f.write(fixture)
        app.call("type", id=pane, text=f"cat {root}/fixture.txt\r")
        lines = app.wait_screen(pane, lambda ls: any(l.startswith("huge link") for l in ls),
                                what="the fixture")

        def link(needle, offset, open_it=False, prefix=""):
            at = find(lines, needle, prefix)
            if not at:
                return None
            return app.call("link", id=pane, row=at[0], col=at[1] + offset, open=open_it)

        def opened():
            try:
                return open(opened_log).read().split("\n")[:-1]
            except FileNotFoundError:
                return []

        cases = [
            ("agent's box with line and column", "src/app.ts:42:7", 4, "", "src/app.ts:42:7", app_ts),
            ("cut across two box rows", "src/ap", 2, f"{BOX} look at", "src/app.ts", app_ts),
            ("cut across two box rows, lower part", "p.ts", 1, f"{BOX} p.ts", "src/app.ts", app_ts),
            ("glued to Japanese prose", "src/app.ts\u3092", 5, "", "src/app.ts", app_ts),
            ("space under the home folder", "report.pdf", 2, "", "~/My Docs/report.pdf", report),
            ("an OSC 8 folder link loses to a file token", "src/app.ts", 1, "folder ", "src/app.ts", app_ts),
        ]
        for name, needle, offset, prefix, token, path in cases:
            reply = link(needle, offset, prefix=prefix)
            got = reply and (reply["token"], reply["url"])
            check(got == (token, "file://" + path), f"link: {name} gives {token} -> {path} ({reply})")

        before = len(opened())
        reply = link("src/app.ts:42:7", 4, True)
        check(reply and reply["opened"] and wait(lambda: len(opened()) > before) and opened()[-1] == "file://" + app_ts,
              f"open: the file goes to xdg-open ({opened()[-1:]})")
        reply = link("https://example.org/x", 3, True)
        check(reply and reply["opened"] and wait(lambda: opened()[-1:] == ["https://example.org/x"]),
              f"open: a web address opens as given ({opened()[-1:]})")
        count = len(opened())
        for needle, offset in (("run.sh", 1), ("runner", 1)):
            reply = link(needle, offset, True)
            check(reply and not reply["opened"] and reply.get("refused") == "notOpenable",
                  f"open: {needle} (executable) is not opened ({reply})")
        # No opener takes 1 MiB: it is refused, and the user is told why.
        reply = link("link", 1, True, prefix="huge ")
        check(reply and reply["url"] == HUGE_LINK and not reply["opened"] and reply.get("refused") == "tooLong"
              and "1025 KiB" in reply.get("message", ""),
              f"open: a 1 MiB OSC 8 link is refused as too long "
              f"({reply and {k: v for k, v in reply.items() if k != 'url'}}, url {len((reply or {}).get('url') or '')})")

        # Ctrl+click from outside, and Ctrl+Shift+click.
        geometry = app.call("wide", id=pane)
        vx, vy, _, _ = geometry["view"]
        cw, ch = geometry["cell"]
        row, col = find(lines, "src/app.ts:42:7")
        x, y = vx + (col + 3.5) * cw, vy + (row + 0.5) * ch
        pointer_at(x, y)
        xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        check(wait(lambda: len(opened()) > count) and opened()[-1] == "file://" + app_ts,
              f"Ctrl+click opens the printed path ({opened()[-1:]})")
        count = len(opened())
        xdotool("keydown", "ctrl", "keydown", "shift", "click", "1", "keyup", "shift", "keyup", "ctrl")
        wait(lambda: len(opened()) > count, 1.5)
        check(len(opened()) == count, "Ctrl+Shift+click opens nothing")
        xdotool("key", "Caps_Lock")
        xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        wait(lambda: len(opened()) > count, 1.5)
        check(len(opened()) == count, "Ctrl+click with Caps Lock on opens nothing")
        xdotool("key", "Caps_Lock")
        xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        check(wait(lambda: len(opened()) > count), "with Caps Lock off again Ctrl+click opens")
        count = len(opened())
        check(opened().count(f"file://{proj}/run.sh") == 0, "xdg-open never saw the script")

        # resolvePath.
        check(app.call("resolvePath", id=pane, text="app.ts:12").get("path") == app_ts,
              "resolvePath: app.ts:12 is src/app.ts below the pane's folder")
        check(app.call("resolvePath", id=pane, text="nowhere-at-all.ts").get("path", "x") is None,
              "resolvePath: a name that exists nowhere gives null")

        # Wide mode in a narrow pane.
        app.call("split", id=pane, direction="right")
        app.call("split", id=pane, direction="right")
        narrow = wait(lambda: app.call("probe", id=pane)["cols"] < cols and app.call("probe", id=pane)["cols"])
        reply = app.call("wide", id=pane, on=True)
        wide_cols = wait(lambda: (c := app.call("probe", id=pane)["cols"]) > 1400 / cw and c)
        check(reply["wide"] and wide_cols, f"wide: {narrow} columns become {wide_cols} (1600 / {cw:.1f})")
        if shot:
            subprocess.run(["import", "-window", "root", shot], timeout=20)
        saved = app.call("saveState")
        flags = [leaf.get("wide") for w in saved for t in w for leaf in walk(t.get("layout"))]
        check(True in flags, "saveState holds \"wide\": true")
        built = app.call("restoreTabs", tabs=saved)
        check(built.get("built"), f"restoreTabs rebuilt the windows ({built})")
        restored = [p["id"] for p in app.call("panes")["panes"] if p["id"] != pane]
        check(wait(lambda: any(app.call("wide", id=p).get("wide") for p in restored)),
              "a restored pane comes back wide")
        reply = app.call("wide", id=pane, on=False)
        check(not reply["wide"] and wait(lambda: app.call("probe", id=pane)["cols"] < wide_cols),
              "wide off fits the pane again")
        ok = not failures
    finally:
        app.stop(failed=not ok)
    return 0 if ok else 1


def walk(layout):
    """Every pane leaf of a saved layout."""
    if not isinstance(layout, dict):
        return []
    if "split" in layout:
        return walk(layout["split"].get("first")) + walk(layout["split"].get("second"))
    return [layout.get("pane", {})]


if __name__ == "__main__":
    sys.exit(main())
