#!/usr/bin/env python3
"""Quick select and coalesced resizing under a real X server with openbox
(run under `xvfb-run -a -s "-screen 0 1600x1200x24"`), through the test
socket, xdotool and xclip.

- a printed line: "quickselect" offers the address, the path, the IPv4
  address and the hash labelled a, s, d, f, yellow tags show; "s" copies the
  path to the CLIPBOARD, Ctrl+Shift+Space then Alt+d types the address at the
  prompt without Return, "q" ends it, new output ends it; 60 tokens give 52
  hits with two-letter labels;
- a program printing every size it is told of (SIGWINCH) in one pane of two:
  a divider dragged over 300 points shows "C × R" during the drag, and the
  program ends on the final size as the display goes; so after thirty window
  resizes; one "resizewin" resizes at once;
- with synchronized output kept on, or ended, over the drag's end the final
  size still arrives (how long it is held is ResizeCoalescerTest's).

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_quickselect_check.py [SHOT.png]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, start_openbox, wait, xdotool  # noqa: E402

LINE = "see (https://example.com/a). and ./docs/x.md, 10.0.0.1:8080 deadbeef1 0123456 abcdefab"
EXPECTED = [("a", "https://example.com/a"), ("s", "./docs/x.md"), ("d", "10.0.0.1:8080"), ("f", "deadbeef1")]

# Appends "time rows cols" to its log at start and at every SIGWINCH; with
# "sync" it keeps synchronized output on until the file "end" appears (the
# terminal ends a frame left open for a second, so it opens it again twice a
# second, as a program drawing continuously does).
WINCH_LOGGER = r"""
import os, signal, sys, time
log, mode = sys.argv[1], sys.argv[2]
def note(*_):
    rows, cols = os.get_terminal_size(0).lines, os.get_terminal_size(0).columns
    with open(log, "a") as f:
        f.write("%.3f %d %d\n" % (time.monotonic(), rows, cols))
signal.signal(signal.SIGWINCH, note)
note()
if mode == "sync":
    end = os.path.join(os.path.dirname(log), "end")
    opened = 0
    while not os.path.exists(end):
        if time.monotonic() - opened > 0.4:
            sys.stdout.write("\x1b[?2026h"); sys.stdout.flush()
            opened = time.monotonic()
        time.sleep(0.02)
    sys.stdout.write("\x1b[?2026l"); sys.stdout.flush()
while True:
    time.sleep(1)
"""


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True).stdout


def yellow_pixels(window, shot):
    """Pixels of the tags' yellow in a screenshot of the window."""
    geometry = dict(l.split("=", 1) for l in xdotool("getwindowgeometry", "--shell", window).splitlines() if "=" in l)
    w, h = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    raw = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], capture_output=True).stdout
    if shot:
        subprocess.run(["import", "-window", window, shot])
    return sum(1 for i in range(0, min(len(raw), w * h * 3), 3)
               if raw[i] > 230 and 180 < raw[i + 1] < 225 and raw[i + 2] < 40)


def prompt_after(lines, printed):
    """Whether a line `printed` matches is on screen and below it, last, an
    empty prompt of sh's ("# " for root, "$ " otherwise)."""
    shown = [l.rstrip() for l in lines if l.strip()]
    return (len(shown) >= 2 and any(printed(l) for l in shown[:-1])
            and re.match(r"^\S*[#$]$", shown[-1]) is not None)


def sizes(log):
    try:
        with open(log) as f:
            return [tuple(float(v) for v in l.split()) for l in f if l.strip()]
    except FileNotFoundError:
        return []


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    shot = sys.argv[1] if len(sys.argv) > 1 else None
    root = tempfile.mkdtemp(prefix="tw-qs-")
    with open(f"{root}/f", "w") as f:
        f.write(LINE + "\n")
    with open(f"{root}/many", "w") as f:
        f.write("\n".join(" ".join(f"/t/{r}x{c}" for c in range(4)) for r in range(15)) + "\n")
    with open(f"{root}/winch.py", "w") as f:
        f.write(WINCH_LOGGER)
    wm = start_openbox() \
        if shutil.which("openbox") else None
    app = App.start(root=root, extra_env={"SHELL": "/bin/sh", "PS1": "tw$ "})
    ok = False
    try:
        a = app.first_pane()["id"]
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        app.call("resizewin", w=1200, h=800, x=0, y=0, front=True)
        overlays = lambda pane: app.call("viewOverlays", id=pane)

        # --- Quick select
        app.call("type", id=a, text=f"cd {root} && clear && cat f\r")
        # The prompt's own output would end quick select: started once the
        # prompt is drawn below the tokens.
        app.wait_screen(a, lambda ls: prompt_after(ls, lambda l: l.startswith("see (")), what="the token line")
        reply = app.call("quickselect", id=a)
        got = [(h["label"], h["text"]) for h in reply.get("hits", [])]
        check(reply.get("active") and got == EXPECTED, f"quickselect: four hits labelled a, s, d, f ({reply})")
        check(wait(lambda: yellow_pixels(window, shot) > 200), "yellow tags show")

        def typed(*keys):
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--clearmodifiers", *keys)

        typed("s")
        check(wait(lambda: clipboard() == "./docs/x.md"), f"\"s\" copies the path ({clipboard()!r})")
        check(not overlays(a)["quickSelect"], "and ends quick select")

        typed("ctrl+shift+space")
        check(wait(lambda: overlays(a)["quickSelect"]), "Ctrl+Shift+Space starts quick select")
        typed("alt+d")
        # The prompt is sh's own ("# " for root, "$ " otherwise).
        at_prompt = re.compile(r"^\S*[#$] 10\.0\.0\.1:8080$")
        check(wait(lambda: any(at_prompt.match(l.rstrip()) for l in app.call("screen", id=a)["lines"])),
              "Alt+d types the address at the prompt (%r)"
              % [l for l in app.call("screen", id=a)["lines"] if l.strip()][-3:])
        time.sleep(0.5)
        lines = app.call("screen", id=a)["lines"]
        check(not any("not found" in l for l in lines), "without Return")
        typed("ctrl+u")

        typed("ctrl+shift+space")
        wait(lambda: overlays(a)["quickSelect"])
        typed("q")
        check(wait(lambda: not overlays(a)["quickSelect"]), "\"q\" (no such label) ends quick select")

        app.call("quickselect", id=a)
        app.call("type", id=a, text="echo new\r")
        check(wait(lambda: not overlays(a)["quickSelect"]), "new output ends quick select")

        app.call("type", id=a, text="clear && cat many\r")
        app.wait_screen(a, lambda ls: prompt_after(ls, lambda l: l.startswith("/t/14x0")), what="sixty tokens")
        reply = app.call("quickselect", id=a)
        labels = [h["label"] for h in reply.get("hits", [])]
        check(len(labels) == 52 and labels[:2] == ["aa", "as"], f"60 tokens give 52 hits aa, as, … ({labels[:3]})")
        app.call("quickselect", id=a)

        # --- Resizing: a size logger in one pane of two.
        b = app.call("split", id=a)["id"]
        log = f"{root}/winch.log"
        app.call("type", id=b, text=f"python3 {root}/winch.py {log} plain\r")
        check(wait(lambda: len(sizes(log)) == 1), "the logger runs")
        time.sleep(0.5)
        # How long the sizes are held is ResizeCoalescerTest's, on a fake
        # clock; here only what needs a display: a real drag over the divider
        # shows "C × R" and the program ends on the grid's final size.
        def settled():
            got, shown = sizes(log), overlays(b)
            return got and got[-1][1:] == (shown["rows"], shown["cols"]) and shown["sizeDisplay"] is None

        va, vb = overlays(a)["view"], overlays(b)["view"]
        gx, gy = (va[0] + va[2] + vb[0]) // 2, vb[1] + vb[3] // 2
        cols_before = overlays(b)["cols"]
        xdotool("mousemove", "--sync", str(gx), str(gy))
        xdotool("mousedown", "1")
        shown = set()
        moves = []
        for step in range(1, 41):
            moves += ["mousemove", str(gx - int(step * 7.5)), str(gy), "sleep", "0.022"]
        mover = subprocess.Popen(["xdotool"] + moves)
        while mover.poll() is None:
            text = overlays(b)["sizeDisplay"]
            if text:
                shown.add(text)
            time.sleep(0.1)  # room for the drag on the application's main thread
        xdotool("mouseup", "1")
        check(any(" × " in t for t in shown), f"the display shows C × R during the drag ({shown})")
        check(wait(settled), f"the program ends on the final size and the display goes ({sizes(log)[-1:]})")
        check(overlays(b)["cols"] > cols_before, "the drag widened the right pane")

        # Thirty window resizes: the program ends on the last one.
        burst = []
        for i in range(30):
            burst += ["windowsize", window, str(1200 - i * 6), "800", "sleep", "0.02"]
        xdotool(*burst)
        check(wait(settled), f"after thirty window resizes the program has the final size ({sizes(log)[-1:]})")

        before = len(sizes(log))
        app.call("resizewin", w=1300, h=820, x=0, y=0, front=True)
        check(wait(lambda: len(sizes(log)) == before + 1, 2), "one resizewin resizes at once")

        # --- Synchronized output over the drag's end.
        # Whether the size waits for the frame is the coalescer test's;
        # here both ways reach the program over a real drag.
        at_rest = re.compile(r"^\S*[#$]\s*$")

        def drag_with_frame(end_frame):
            app.call("type", id=b, text="\x03")
            # The old logger must be gone before the log is made again.
            check(wait(lambda: at_rest.match([l for l in app.call("screen", id=b)["lines"] if l.strip()][-1])),
                  "the logger ends at Ctrl+C")
            for name in ("end", "winch.log"):
                if os.path.exists(f"{root}/{name}"):
                    os.remove(f"{root}/{name}")
            app.call("type", id=b, text=f"python3 {root}/winch.py {log} sync\r")
            check(wait(lambda: len(sizes(log)) == 1), "the logger runs with a frame open")
            va, vb = overlays(a)["view"], overlays(b)["view"]
            gx, gy = (va[0] + va[2] + vb[0]) // 2, vb[1] + vb[3] // 2
            xdotool("mousemove", "--sync", str(gx), str(gy))
            xdotool("mousedown", "1")
            moves = []
            for step in range(1, 11):
                moves += ["mousemove", str(gx + step * 6), str(gy), "sleep", "0.02"]
            xdotool(*moves)
            xdotool("mouseup", "1")
            if end_frame:
                open(f"{root}/end", "w").close()
            return wait(lambda: len(sizes(log)) > 1 and settled())

        check(drag_with_frame(False), "a frame kept open over the drag still gets the final size")
        check(drag_with_frame(True), "a frame ended after the drag gets the final size")
        ok = not failures
    finally:
        app.stop(failed=not ok)
        if wm:
            wm.terminate()
            wm.wait()
    print("PASS" if not failures else f"FAIL ({len(failures)})")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
