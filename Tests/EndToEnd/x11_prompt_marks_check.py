#!/usr/bin/env python3
"""Prompt marks under a real X server, typed with xdotool into a kept zsh
pane: failure bars and chips read back from a screenshot, resizes and Clear
Screen and Scrollback, copying the last output into the CLIPBOARD (xclip),
jumps between prompts, and the fix offered after a mistyped command.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_prompt_marks_check.py [OUTDIR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, poll, wait, xdotool  # noqa: E402

PROMPT = "tw$"


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return out.stdout if out.returncode == 0 else None


def set_clipboard(text):
    # xclip stays to serve the selection; it goes when another owner takes it.
    subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).communicate(text.encode(), timeout=10)


def pixels(shot, x, y, w, h):
    """(r, g, b) of every pixel of the rectangle, 8 bits each."""
    out = subprocess.run(["convert", shot, "-crop", f"{int(w)}x{int(h)}+{int(x)}+{int(y)}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, timeout=30).stdout
    return [tuple(int(v) for v in m.groups()[:3])
            for m in re.finditer(r"srgba?\((\d+),(\d+),(\d+)(?:,[\d.]+)?\)", out)]


def reddish(rgb):
    r, g, b = rgb
    return r > 120 and r > g + 50 and r > b + 50


class Check:
    def __init__(self, app, window, outdir):
        self.app, self.window, self.outdir = app, window, outdir
        self.pane = app.first_pane()["id"]
        self.shots = 0

    def gutter(self, **fields):
        return self.app.call("gutter", id=self.pane, **fields)

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(self.outdir, f"{self.shots:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], check=False, timeout=60)
        print(f"screenshot {path}")
        return path

    def at_prompt(self):
        """The shell waits at a prompt: its mark is open, or the marks were just emptied."""
        marks = self.gutter()["marks"]
        return not marks or marks[-1]["outputStartRow"] is None

    def run(self, line, recorded=True):
        """Types `line` and Return with xdotool; the command's mark once it is done.
        Without `recorded` (a command that clears the screen and its marks), the
        next prompt instead."""
        check(wait(self.at_prompt), f"a prompt before {line!r}")
        seen = {m["promptRow"] for m in self.gutter()["marks"] if m["command"] == line}
        xdotool("windowfocus", "--sync", self.window)
        xdotool("type", "--delay", "15", line)
        xdotool("key", "--clearmodifiers", "Return")
        if not recorded:
            check(wait(lambda: self.at_prompt() and self.typed_through()), f"{line!r} ran")
            return None

        def done():
            for m in self.gutter()["marks"]:
                if m["command"] == line and m["outputEndRow"] is not None and m["promptRow"] not in seen:
                    return m
            return None
        mark = wait(done)
        check(mark is not None, f"{line!r} ran and was recorded")
        wait(self.at_prompt)
        return mark

    def typed_through(self):
        """Types a letter and waits for its echo: every key before it was handled."""
        xdotool("windowfocus", "--sync", self.window)
        xdotool("type", "q")
        ok = wait(lambda: any(l.rstrip().endswith(PROMPT + " q") for l in self.app.call("screen", id=self.pane)["lines"]))
        self.key("BackSpace")
        return ok

    def key(self, chord):
        xdotool("windowfocus", "--sync", self.window)
        xdotool("key", "--clearmodifiers", chord)

    def top(self):
        g = self.gutter()
        return g["linesTrimmed"] + g["yDisp"]

    def chips_at(self, row):
        g = self.gutter()
        top = g["linesTrimmed"] + g["yDisp"]
        return [c for c in g["chips"] if c["row"] == row - top]

    def bars_and_chips(self):
        failed = self.run("false")
        interrupted = self.run("sh -c 'exit 130'")
        slow = self.run("sleep 2.5")
        quick = self.run("sleep 1")
        red = self.run("sh -c 'sleep 0.2; exit 2'")
        if None in (failed, interrupted, slow, quick, red):
            return
        chip = wait(lambda: self.chips_at(red["promptRow"]))
        check(bool(chip) and re.fullmatch(r"✗2 0\.[2-9]s", chip[0]["text"]) and chip[0]["failed"],
              f"a red chip ✗2 0.2s at the failed prompt ({chip})")
        g = self.gutter()
        top = g["linesTrimmed"] + g["yDisp"]
        bar_rows = [(b["row"], b["rows"]) for b in g["bars"]]
        check(len(bar_rows) == 2 and bar_rows[0][0] == failed["promptRow"] - top,
              f"bars beside false and the exit 2 only, not exit 130 ({bar_rows})")
        check([c["text"] for c in self.chips_at(failed["promptRow"])] == ["✗1"], "a chip ✗1 for false")
        check(not self.chips_at(interrupted["promptRow"]), "no chip for exit 130")
        slow_chip = self.chips_at(slow["promptRow"])
        # A loaded machine stretches the 2.5 s: any chip from 2.5 s up is right.
        check(bool(slow_chip) and re.fullmatch(r"(2\.[5-9]|[3-9]\.\d)s", slow_chip[0]["text"])
              and not slow_chip[0]["failed"], f"a dim chip of 2.5s or more for sleep 2.5 ({slow_chip})")
        check(not self.chips_at(quick["promptRow"]), "no chip for sleep 1")

        ch, origin = g["cellHeight"], g["origin"]
        c = chip[0] if chip else None

        seen = {}

        def shown():
            # The window paints after the model has the chip, later still
            # while it paces its paint passes on a loaded machine.
            shot = self.screenshot("bars-and-chips")
            seen["bar"] = pixels(shot, origin["x"] + 1, origin["y"] + (failed["promptRow"] - top + 0.5) * ch, 1, 1)
            seen["chip"] = (pixels(shot, origin["x"] + c["x"], origin["y"] + c["y"], c["right"] - c["x"], c["height"])
                            if c else [])
            return seen["bar"] and reddish(seen["bar"][0]) and any(reddish(p) for p in seen["chip"])

        poll(shown, 5, 0.3)
        bar_px, chip_px = seen["bar"], seen["chip"]
        check(bool(bar_px) and reddish(bar_px[0]), f"the screenshot shows the bar red ({bar_px})")
        check(any(reddish(p) for p in chip_px), "the screenshot shows the failed chip's red text")

    def resizes_and_clear(self):
        cols, rows = self.gutter()["cols"], self.gutter()["rows"]
        geometry = xdotool("getwindowgeometry", self.window)
        w, h = (int(v) for v in re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
        xdotool("windowsize", "--sync", self.window, str(w), str(h - 120))
        check(wait(lambda: self.gutter()["rows"] != rows), "a shorter window has fewer rows")
        g = wait(lambda: (lambda g: g if g["cols"] == cols and g["bars"] and g["chips"] else None)(self.gutter()))
        check(bool(g), "other rows with the same columns keep bars and chips")
        xdotool("windowsize", "--sync", self.window, str(w - 160), str(h - 120))
        check(wait(lambda: self.gutter()["cols"] != cols), "a narrower window has fewer columns")
        check(wait(lambda: (lambda g: not g["bars"] and not g["chips"] and not g["marks"])(self.gutter())),
              "another column count removes bars, chips and marks")
        xdotool("windowsize", "--sync", self.window, str(w), str(h))
        wait(lambda: self.gutter()["cols"] == cols)
        self.run("false")
        check(wait(lambda: self.gutter()["bars"]), "a new failure draws its bar again")
        self.key("ctrl+shift+k")
        check(wait(lambda: (lambda g: not g["bars"] and not g["marks"])(self.gutter())),
              "Clear Screen and Scrollback removes the marks and bars")

    def copy(self):
        self.run("seq 1 5000")
        set_clipboard("sentinel")
        self.key("ctrl+shift+alt+c")
        want = "\n".join(str(n) for n in range(1, 2001))
        got = wait(lambda: (lambda c: c if c and c != "sentinel" else None)(clipboard()))
        check(got == want, f"the CLIPBOARD holds exactly 1 … 2000 ({(got or '')[:20]!r}…{(got or '')[-20:]!r})")

        self.run("printf 'w%.0s' {1..300}; echo")
        self.key("ctrl+shift+alt+c")
        check(wait(lambda: clipboard() == "w" * 300), "a wrapped 300-character line comes back as one line")
        self.run("printf 'x\\n\\n\\n'")
        self.key("ctrl+shift+alt+c")
        check(wait(lambda: clipboard() == "x"), f"trailing blank rows are dropped ({clipboard()!r})")

        self.run("clear", recorded=False)
        set_clipboard("sentinel")
        self.key("ctrl+shift+alt+c")
        check(self.typed_through() and clipboard() == "sentinel", f"after clear nothing is copied ({clipboard()!r})")

    def jumps(self):
        marks = [self.run(f"seq 1 {n}") for n in (60, 70, 80)]
        if None in marks:
            return
        rows = [m["promptRow"] for m in marks]
        self.key("ctrl+shift+Prior")
        check(wait(lambda: self.top() == rows[2]), f"Ctrl+Shift+PageUp puts the last command's prompt at the top")
        self.key("ctrl+shift+Prior")
        check(wait(lambda: self.top() == rows[1]), "and again the one before")
        first = self.gutter()["marks"][0]["promptRow"]
        for _ in range(len(self.gutter()["marks"]) + 1):
            self.key("ctrl+shift+Prior")
        check(wait(lambda: self.top() == first), "at the first prompt the jumps stop")
        # One more jump up, then one down: had the first moved the view, the
        # second would land on the first prompt again, not on the next one.
        second = self.gutter()["marks"][1]["promptRow"]
        self.key("ctrl+shift+Prior")
        self.key("ctrl+shift+Next")
        check(wait(lambda: self.top() == second), "above the first prompt nothing scrolls")
        for _ in range(len(self.gutter()["marks"]) + 1):
            self.key("ctrl+shift+Next")
        check(wait(lambda: (lambda g: g["yDisp"] == g["yBase"])(self.gutter())),
              "Ctrl+Shift+PageDown below the last prompt returns to the live screen")

    def advice(self):
        self.run("gti status")
        probe = lambda: self.app.call("probe", id=self.pane)["menu"]
        check(wait(lambda: probe()["ghost"] == "git status"), f"the ghost git status after gti ({probe()['ghost']!r})")
        self.screenshot("failure-ghost")
        xdotool("windowfocus", "--sync", self.window)
        xdotool("type", "x")
        check(wait(lambda: probe()["ghost"] != "git status"), "a typed character withdraws it")
        self.key("BackSpace")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    outdir = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-marks-shots-")
    os.makedirs(outdir, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/home", mode=0o700)
    with open(f"{root}/home/.zshrc", "w") as f:
        f.write(f"PS1='{PROMPT} '\n")
    keeper_dir = tempfile.mkdtemp(prefix="tw-keeper-")
    # A kept pane keeps 10,000 lines, enough for the 5,000-row output.
    app = App.start(second=False, root=root, keeper_dir=keeper_dir, extra_env={"SHELL": "/usr/bin/zsh"})
    try:
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        if not check(window is not None, "a visible window"):
            return 1
        c = Check(app, window, outdir)
        app.wait_screen(c.pane, lambda lines: any(l.rstrip().endswith(PROMPT) for l in lines))
        c.bars_and_chips()
        c.resizes_and_clear()
        c.copy()
        c.jumps()
        c.advice()
    finally:
        if failures:
            print(app.log()[-4000:], file=sys.stderr)
        app.stop()
        shutil.rmtree(keeper_dir, ignore_errors=True)
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
