#!/usr/bin/env python3
"""The native flip view (quillset-edit --flip) in the light and the dark
terminal theme on an X server: a screenshot of each, the page colour read
back, and the contrast of the strongest body ink on the page (at least 7:1).

usage: xvfb-run -a -s "-screen 0 1600x1200x24" python3 flip_theme_shots.py QUILLSET-EDIT [SHOTS-DIR]"""

import os
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flip_x11 import Flip, check, failures  # noqa: E402

PAGES = {"velmLight": (255, 255, 255), "velmDark": (30, 30, 32)}
TEXT = "# Heading\n\nBody text of the page, **bold** and *italic*, with a [link](https://example.invalid/).\n"


def read_png(path):
    """RGB rows of an 8-bit RGB or RGBA PNG without interlace."""
    data = open(path, "rb").read()
    at, chunks, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, _, kind = struct.unpack(">IIBB", body[:10])
        elif name == b"IDAT":
            chunks += body
        at += 12 + length
    step = 4 if kind == 6 else 3
    raw, rows, prev = zlib.decompress(chunks), [], bytearray(width * step)
    for y in range(height):
        line = raw[y * (width * step + 1):(y + 1) * (width * step + 1)]
        f, cur = line[0], bytearray(line[1:])
        for i in range(len(cur)):
            a = cur[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            if f == 1:
                cur[i] = (cur[i] + a) & 255
            elif f == 2:
                cur[i] = (cur[i] + b) & 255
            elif f == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(cur[x * step:x * step + 3]) for x in range(width)])
        prev = cur
    return rows


def luminance(rgb):
    def ch(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def main():
    edit = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="flip-theme-")
    os.makedirs(shots, exist_ok=True)
    for theme, page in PAGES.items():
        work = tempfile.mkdtemp(prefix="flip-theme-")
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "tarnwick"), mode=0o700)
        with open(os.path.join(config, "tarnwick", "tarnwick.conf"), "w") as f:
            f.write(f"[General]\ntheme={theme}\n")
        doc = os.path.join(work, "page.md")
        with open(doc, "w") as f:
            f.write(TEXT)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=config)
        flip = Flip(edit, env, doc)
        flip.cmd({"cmd": "resize", "w": 700, "h": 400})
        flip.cmd({"cmd": "select", "loc": 0})
        shot = os.path.join(shots, f"flip-{theme}.png")
        flip.cmd({"cmd": "shot", "path": shot})
        flip.close()
        rows = read_png(shot)
        h, w = len(rows), len(rows[0])
        check(f"{theme}: page colour", rows[20][w // 2] == page, rows[20][w // 2])
        # The body paragraph lies in the upper half, left of centre, above the footer.
        ink = max((contrast(rows[y][x], page) for y in range(40, h // 2) for x in range(40, w - 40)), default=1)
        check(f"{theme}: body ink at 7:1 or more", ink >= 7, f"{ink:.2f}")
        print(f"     {theme}: strongest ink {ink:.1f}:1 on {page}; {shot}")
    print("screenshots in", shots)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
