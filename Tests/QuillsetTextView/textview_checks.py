#!/usr/bin/env python3
"""The text view through quillset-edit offscreen: sizes, overscroll, scroll
clamping, and the decorations read from its screenshots (PNG decoded here).
Screenshots of a fixture with every decoration, light and dark, are left in
$QUILLSET_SHOTS (default: a temporary folder) for a person to look at.
Usage: textview_checks.py QUILLSET_EDIT"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

EDIT = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="quillset-edit-")
SHOTS = os.environ.get("QUILLSET_SHOTS", WORK)
os.makedirs(SHOTS, exist_ok=True)
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")
failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f" ({detail})"))


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def run(text, *args):
    """Metrics (and a screenshot with --shot) of `text`."""
    out = subprocess.run([EDIT, write("doc.md", text), *args], capture_output=True, text=True, env=ENV,
                         check=True).stdout
    return json.loads(out.splitlines()[-1])


def session(text, commands, *args):
    """The answers to the command lines, one each."""
    lines = "".join(json.dumps(c) + "\n" for c in commands) + '"quit"\n'
    out = subprocess.run([EDIT, write("doc.md", text), *args], input=lines, capture_output=True, text=True,
                         env=ENV, check=True).stdout
    return [json.loads(l) for l in out.splitlines()][:len(commands)]


def png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def gray(p):
    return (p[0] * 11 + p[1] * 16 + p[2] * 5) // 32


def overscroll(content, visible, line, header=0):
    progress = (content + header - visible * 0.15) / max(visible * 0.85, 1)
    if progress <= 0:
        return 0
    progress = min(progress, 1)
    target = max(min(visible * 0.5, 450), 40)
    return math.floor(progress * (max(visible - (content + header), 0) + max(math.floor(target - line), 0)))


# Overscroll: a long page and short ones, against the formula.
long_text = "".join(f"line {i} of the document\n" for i in range(400))
for name, text in [("400 lines", long_text), ("short", "one\ntwo\nthree\n"), ("a few lines", "x\n" * 10)]:
    m = run(text, "--width", "600", "--height", "800", "--metrics")
    want = overscroll(m["baseContentHeight"], m["visibleHeight"], m["lineHeight"])
    check(f"overscroll of {name}", m["overscroll"] == want and m["visibleHeight"] == 800,
          f"{m['overscroll']} for content {m['baseContentHeight']}, want {want}")
m = run("one\n", "--width", "600", "--height", "800", "--metrics")
check("no overscroll below 15 %", m["baseContentHeight"] < 120 and m["overscroll"] == 0, m)
check("the formula's own example", overscroll(1000, 800, 18) == 382)

# The reading column.
column = json.dumps({"readingWidth": 600, "textInsets.horizontal": 20})
for width, x in [(1000, 180), (500, 0)]:
    m = run("text\n", "--width", str(width), "--config", column, "--metrics")
    check(f"reading column in {width}", m["textView"][0] == x and m["textView"][2] == 640, m["textView"])

# Decorations, read-only with no caret.
def shot(name, text, *args):
    path = os.path.join(WORK, name)
    run(text, "--readonly", "--width", "600", "--height", "300", "--shot", path, *args)
    return png(path)


w, h, px = shot("quote.png", "> > > deep\n")
rects = session("> > > deep\n", [{"cmd": "rect", "loc": 8, "len": 1}], "--readonly", "--width", "600",
                "--height", "300")
y = int(rects[0]["rect"][1] + rects[0]["rect"][3] / 2)
inked = [x for x in range(60) if gray(px[y][x]) < 235]
darkest = min(gray(px[y][x]) for x in inked) if inked else 0
full = [x for x in inked if gray(px[y][x]) <= darkest + 8]  # the bars' soft edges are lighter
check("three quote bars", full == [5, 6, 23, 24, 41, 42], f"{inked}")
check("nothing between the bars", all(x in (4, 5, 6, 7, 22, 23, 24, 25, 40, 41, 42, 43) for x in inked), inked)

w, h, px = shot("fence.png", "```\nlet x = 1\n```\n", "--code-bg", "#204080")
band = [y for y in range(h) if px[y][0] == (0x20, 0x40, 0x80)]
check("code band", bool(band), "no band")
if band:
    mid = band[len(band) // 2]
    check("code band spans the width", px[mid][0] == px[mid][w - 1] == (0x20, 0x40, 0x80), px[mid][w - 1])

w, h, px = shot("rule.png", "above\n\n---\n\nbelow\n")
rule_rows = [y for y in range(h) if all(gray(px[y][x]) < 250 for x in (0, w // 2, w - 1))]
check("one rule edge to edge", len(rule_rows) in (1, 2) and (len(rule_rows) == 1 or rule_rows[1] == rule_rows[0] + 1),
      rule_rows)

r = session("**bold**\n", [{"cmd": "rect", "loc": 0, "len": 2}, {"cmd": "rect", "loc": 6, "len": 2}],
            "--readonly")
check("hidden bold markers", r[0]["rect"][2] < 1 and r[1]["rect"][2] < 1, r)

task = "- [ ] a\n"
r = session(task, [{"cmd": "rect", "loc": 2, "len": 3}], "--readonly", "--width", "600", "--height", "300")
w, h, px = shot("task.png", task)
bx, by, bw, bh = r[0]["rect"]
row = int(by + bh / 2)
ink = [x for x in range(int(bx) + 1) if gray(px[row][x]) < 200]
check("task box left of its brackets", bool(ink) and max(ink) <= bx - 2 and max(ink) - min(ink) > 6,
      f"ink {ink} brackets at {bx}")

# Scroll clamping.
a = session("short\n", [{"cmd": "scroll", "dy": 200}, {"cmd": "metrics"}], "--height", "800")
check("short page back at the top inset", a[0]["clipY"] == a[1]["clipY"] == -a[1]["topInset"], a)
a = session(long_text, [{"cmd": "scroll", "dy": 3000}, {"cmd": "resize", "w": 800, "h": 600},
                        {"cmd": "resize", "w": 800, "h": 800}, {"cmd": "metrics"}], "--width", "800", "--height", "800")
check("offset kept across a resize", a[3]["clipY"] == 3000 and a[3]["visibleHeight"] == 800, a[3])
a = session(long_text, [{"cmd": "scroll", "dy": 10 ** 6}, {"cmd": "resize", "w": 800, "h": 600},
                        {"cmd": "resize", "w": 800, "h": 800}, {"cmd": "metrics"}], "--width", "800", "--height", "800")
end = a[3]["container"][1] - a[3]["visibleHeight"]
check("offset clamped to the end", a[3]["clipY"] == end, a[3])

# Every decoration, light and dark, for a person to look at.
fixture = open(os.path.join(os.path.dirname(__file__), "decorations.md")).read()
for name, extra in [("light", ["--code-bg", "#EEEEEE"]), ("dark", ["--dark", "--code-bg", "#2B2B2B"])]:
    path = os.path.join(SHOTS, f"decorations-{name}.png")
    run(fixture, "--readonly", "--width", "640", "--height", "720", "--shot", path, *extra)
    check(f"screenshot {name}", os.path.getsize(path) > 0)
print("screenshots in", SHOTS)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
