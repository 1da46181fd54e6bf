#!/usr/bin/env python3
"""Panes drawing through OpenGL under a real X server (Mesa's software GL):
the default renderer, "auto", keeps a new pane on QPainter there and the log
says why; with "gpu" every pane runs on its render thread and the log says so; a window capture of
coloured `ls` output shows the colours; after a split, a tear-off into a new
window, a hidden tab, a lend and a return, each pane still draws (its capture
changes after output) on an active render thread; "setRenderer" switches
every pane to QPainter and back; the key latency probe measures a bash pane.
Then an instance without any display (offscreen, no GL) keeps its panes on
QPainter, logs why "auto" chose it and the fallback of "gpu", and reads typed
output.

    xvfb-run -a -s "-screen 0 1600x1000x24" python3 Tests/EndToEnd/x11_renderer_check.py
"""
import glob
import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11_dnd_check import pane, place, settled, windows  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402


def png_pixels(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def colours(path, min_pixels=40):
    """Distinct colours (to 1/8 of each channel) covering at least min_pixels."""
    counts = {}
    for row in png_pixels(path)[2]:
        for r, g, b in row:
            key = (r >> 5, g >> 5, b >> 5)
            counts[key] = counts.get(key, 0) + 1
    return {k for k, n in counts.items() if n >= min_pixels}


def coloured_folder(root):
    """A folder whose `ls --color` shows ls's own colours without LS_COLORS:
    folders, links, programs, pipes, set-id files, sticky and open folders."""
    folder = f"{root}/colours"
    os.makedirs(folder)
    for i in range(3):
        stem = f"{folder}/entry-number-{i}"
        os.makedirs(f"{stem}-folder")
        with open(f"{stem}-program", "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(f"{stem}-program", 0o755)
        os.symlink(f"{stem}-folder", f"{stem}-link")
        os.symlink(f"{stem}-missing", f"{stem}-broken")
        os.mkfifo(f"{stem}-pipe")
        with open(f"{stem}-setuid", "w") as f:
            f.write("")
        os.chmod(f"{stem}-setuid", 0o4644)
        os.makedirs(f"{stem}-sticky")
        os.chmod(f"{stem}-sticky", 0o1777)
        os.makedirs(f"{stem}-open")
        os.chmod(f"{stem}-open", 0o777)
    return folder


def shot_bytes(app, pane_id):
    reply = app.call("windowshot", id=pane_id)
    if "path" not in reply:
        return reply, None
    with open(reply["path"], "rb") as f:
        return reply, f.read()


def draws(app, pane_id, word):
    """The pane's window capture changes once the pane shows new output."""
    _, before = shot_bytes(app, pane_id)
    app.call("type", id=pane_id, text=f"echo {word}\r")
    app.wait_screen(pane_id, lambda ls: any(l.strip() == word for l in ls))
    return wait(lambda: (lambda after: after is not None and after != before)(shot_bytes(app, pane_id)[1]))


def thread_active(app, pane_id):
    return wait(lambda: app.call("probe", id=pane_id)["renderThread"].get("active") == "true")


def on_gl(app, pane_id, word, what):
    check(thread_active(app, pane_id), f"{what}: the render thread is active")
    check(draws(app, pane_id, word), f"{what}: the pane still draws")


def gl_instance():
    # The setting decides here, not a caller's variable.
    app = App.start(extra_env={"QT_QPA_PLATFORM": "xcb", "SHELL": "/bin/bash", "TARNWICK_RENDERER": None})
    try:
        a = app.first_pane()["id"]
        place(app, a, 100, 100, 900, 600)
        # Without a GPU device the answer comes without loading OpenGL.
        gpu_device = glob.glob("/dev/dri/card*") + glob.glob("/dev/dri/renderD*") + glob.glob("/dev/nvidia0")
        said = ('renderer: auto chose cpu (OpenGL renderer "llvmpipe' if gpu_device
                else "renderer: auto chose cpu (no GPU device")
        check(wait(lambda: said in app.log()), "auto: the log says QPainter, as the GL renderer is software")
        check(app.log().count("renderer: auto chose") == 1, "said once")
        check(app.call("probe", id=a)["renderThread"].get("active") == "false", "auto: the pane is on QPainter")
        reply = app.call("setRenderer", value="gpu")
        check(reply["panes"] and all(p["metal"] for p in reply["panes"]), f"gpu: the pane on GL ({reply})")
        check(thread_active(app, a), "the pane draws on its render thread")
        check(wait(lambda: "metal: renderer enabled for pane (settings, renderThread=true)" in app.log()),
              "the log says so")

        folder = coloured_folder(app.root)
        app.call("type", id=a, text=f"clear; ls --color=always -C {folder}; echo listed-$((2+3))\r")
        app.wait_screen(a, lambda ls: any(l.strip() == "listed-5" for l in ls), what="ls output")
        reply, _ = shot_bytes(app, a)
        check(reply.get("metal") is True, f"windowshot reports GL ({reply})")
        seen = colours(reply["path"]) if "path" in reply else set()
        check(len(seen) >= 6, f"the capture shows the colours of ls ({len(seen)})")

        # A second tab hides the first: its view's thread pauses, and runs
        # again once the tab is back.
        app.call("newTab", id=a)
        check(wait(lambda: app.call("probe", id=a)["renderThread"].get("paused") == "true"),
              "a hidden tab's render thread pauses")
        check(wait(lambda: "render: detach pause pane=" in app.log()), "and the log says so")
        attached = app.log().count("render: attach pane=")
        app.call("selectTab", id=a)
        check(wait(lambda: app.call("probe", id=a)["renderThread"].get("paused") == "false"),
              "shown again, it runs")
        check(wait(lambda: app.log().count("render: attach pane=") > attached
                   and "paused=true" in app.log().split("render: attach pane=")[-1].splitlines()[0]),
              "the log names the attach of a paused thread")
        on_gl(app, a, "tab-back", "after a tab switch")

        b = app.call("split", id=a)["id"]
        settled(app)
        on_gl(app, a, "left-side", "after a split, the old pane")
        on_gl(app, b, "right-side", "after a split, the new pane")

        # Held outside every window, the right pane tears off into its own.
        _, _, pb = pane(app, b)
        x, y, w, h = pb["header"]
        start = (x + min(60, w // 3), y + h // 2)
        pointer_at(*start)
        time.sleep(0.2)
        xdotool("mousedown", "1")
        for i in range(1, 25):
            xdotool("mousemove", str(start[0] + (1300 - start[0]) * i // 24),
                    str(start[1] + (750 - start[1]) * i // 24))
            time.sleep(0.03)
        xdotool("mouseup", "1")
        check(wait(lambda: len(windows(app)) == 2), "torn off into a window of its own")
        settled(app)
        on_gl(app, b, "torn-off", "in its new window")

        app.call("lend", id=b)
        on_gl(app, b, "lent-out", "lent")
        app.call("return", id=b)
        on_gl(app, b, "given-back", "returned")

        reply = app.call("setRenderer", value="cpu")
        check(reply.get("renderer") == "cpu" and reply["panes"] and all(not p["metal"] for p in reply["panes"]),
              f"cpu: every pane on QPainter ({reply})")
        check(draws(app, a, "painter-drawn"), "and it still draws")
        reply = app.call("setRenderer", value="gpu")
        check(all(p["metal"] for p in reply["panes"]), f"gpu: every pane on GL again ({reply})")
        on_gl(app, a, "back-on-gl", "back on GL")

        app.call("type", id=a, text="clear\r")
        started = app.call("keyLatency", id=a, count=20)
        check(started == {"ok": True, "started": 20}, f"keyLatency starts ({started})")
        result = wait(lambda: (lambda r: r if r.get("done") else None)(app.call("keyLatencyResult")), 30)
        result = result or app.call("keyLatencyResult")
        print("latency:", result)
        check(result.get("keyToModelMs", {}).get("n") == 20, "20 keys reach the model")
        check(result.get("keyToPresentMs", {}).get("n", 0) >= 15, "and at least 15 are presented")
        check(result.get("renderThread") is True, "on the render thread")

        app.call("type", id=a, text="\x15stty -echo; echo quiet-$((1+1)); cat >/dev/null\r")
        app.wait_screen(a, lambda ls: any(l.strip() == "quiet-2" for l in ls))
        app.call("keyLatency", id=a, count=3)
        result = wait(lambda: (lambda r: r if r.get("done") else None)(app.call("keyLatencyResult")), 30) or {}
        check(result.get("timeouts") == 3 and result.get("keyToModelMs") == {"n": 0},
              f"no echo: one timeout per key ({result})")
    except Exception:
        app.stop(failed=True)
        raise
    app.stop(failed=bool(failures))


def offscreen_instance():
    app = App.start(extra_env={"QT_QPA_PLATFORM": "offscreen", "DISPLAY": None, "TARNWICK_RENDERER": None})
    try:
        a = app.first_pane()["id"]
        check(wait(lambda: "renderer: auto chose cpu (no OpenGL 3.3 core context)" in app.log()),
              "offscreen, auto: the log says why QPainter")
        reply = app.call("setRenderer", value="gpu")
        check(reply["panes"] and all(not p["metal"] for p in reply["panes"]),
              f"offscreen, gpu: every pane stays on QPainter ({reply})")
        check(wait(lambda: "metal: enable failed (settings): " in app.log()), "the log names the fallback")
        app.call("type", id=a, text="echo offscreen-$((6*7))\r")
        app.wait_screen(a, lambda ls: any(l.strip() == "offscreen-42" for l in ls))
        check(True, "typed output reads back")
    except Exception:
        app.stop(failed=True)
        raise
    app.stop(failed=bool(failures))


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    gl_instance()
    offscreen_instance()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
