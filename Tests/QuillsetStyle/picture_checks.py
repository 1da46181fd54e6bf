#!/usr/bin/env python3
"""The picture, formula and table passes and the caret line queries through
`quillset-probe` (style --passes, lines, table-image), with a folder of
pictures and the box formula renderer. Usage: picture_checks.py PROBE"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

PROBE = sys.argv[1]
MUTED = "#101010FF"
failures = []
work = tempfile.mkdtemp()


def png(path, w, h, rgb=(128, 64, 32)):
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


images = os.path.join(work, "img")
os.mkdir(images)
png(os.path.join(images, "pic.png"), 300, 100)
png(os.path.join(images, "small.png"), 20, 10)


def write(text):
    path = os.path.join(work, "doc.md")
    with open(path, "w") as f:
        f.write(text)
    return path


def run(args):
    r = subprocess.run([PROBE, *args], capture_output=True, text=True, check=True)
    return r.stdout, [l for l in r.stderr.splitlines() if not l.startswith("QStandardPaths")]


def passes(text, *extra):
    out, err = run(["style", write(text), "--passes", "--images", images, "--config",
                    json.dumps({"theme": {"mutedText": MUTED}}), *extra])
    return [json.loads(l) for l in out.splitlines() if l != "---"], err, out


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


def pictures(runs):
    return [r for r in runs if "image" in r["attrs"]]


def close(a, b):
    return abs(a - b) < 0.05


# Line queries.
for text, at, expected in [("- item", 0, {"bullet": [0, 2], "task": None, "hr": None}),
                           ("- item", 2, {"bullet": None, "task": None, "hr": None}),
                           ("  * x", 3, {"bullet": [2, 2], "task": None, "hr": None}),
                           ("- [ ] task", 5, {"bullet": None, "task": [0, 5], "hr": None}),
                           ("1. [x] done", 0, {"bullet": None, "task": [0, 6], "hr": None}),
                           ("***", 0, {"bullet": None, "task": None, "hr": [0, 3]}),
                           ("___", 0, {"bullet": None, "task": None, "hr": [0, 3]}),
                           ("  ---  ", 0, {"bullet": None, "task": None, "hr": [0, 7]}),
                           ("--", 0, {"bullet": None, "task": None, "hr": None}),
                           ("-*-", 0, {"bullet": None, "task": None, "hr": None})]:
    got = json.loads(run(["lines", write(text), "--at", str(at)])[0])
    check(f"lines {text!r} at {at}", got == expected, got)
got = json.loads(run(["lines", write("- - -"), "--at", "0"])[0])
check("lines '- - -' is no rule", got["hr"] is None, got)

# A standalone picture: one anchor picture, everything else hidden.
runs, err, _ = passes("![a](pic.png)\n", "--width", "200")
p = pictures(runs)
check("picture alone", len(p) == 1 and close(p[0]["attrs"]["bounds"][2], 200) and
      close(p[0]["attrs"]["bounds"][3], 66.67) and p[0]["pass"] == "imageLinks", p)
runs, _, _ = passes("see ![a](pic.png) here\n", "--width", "200")
check("picture in a sentence stays source", not pictures(runs) and
      any(r["attrs"].get("color") == MUTED for r in runs if r["pass"] == "imageLinks"), runs)
runs, _, _ = passes("![a](pic.png)\n", "--width", "200", "--caret", "3")
p = pictures(runs)
check("picture previews while edited", len(p) == 1 and p[0]["attrs"]["offsetY"] > 8 + 10, p)

# Embed widths; one provider call per name.
runs, err, _ = passes("![[small.png]]\n\n![](small.png)\n\n![[pic.png|120]]\n\n![[pic.png|60]]\n")
widths = sorted(r["attrs"]["bounds"][2] for r in pictures(runs))
check("picture widths", widths == [20, 50, 60, 120], widths)
check("provider asked once per embed name", err.count("provider pic.png") == 1, err)

# Formulas with the box renderer at 16 points.
runs, err, _ = passes("$$\nE=mc^2\n$$\n", "--latex", "box", "--size", "16")
p = pictures(runs)
check("block formula", len(p) == 1 and p[0]["range"][0] == 3 and p[0]["attrs"]["image"] == {"w": 48, "h": 16} and
      p[0]["attrs"]["isBlock"], p)
check("block formula centred", any(r["attrs"].get("paragraph", {}).get("alignment") == "center" for r in runs), runs)
runs, err, _ = passes("$$ $$\n", "--latex", "box", "--size", "16")
check("blank block formula", not pictures(runs) and not any(l.startswith("latex") for l in err) and
      [r["range"] for r in runs if r["attrs"].get("color") == MUTED and r["pass"] == "blockLatex"] == [[0, 2], [3, 2]],
      (runs, err))
runs, err, _ = passes("## Area $r^2$\n", "--latex", "box", "--size", "16")
p = pictures(runs)
check("formula in a heading", len(p) == 1 and p[0]["attrs"]["image"]["h"] == 24, p)
runs, err, _ = passes("| a | $x$ |\n|---|---|\n| 1 | 2 |\n", "--latex", "box", "--size", "16")
check("formula in a table is the table's", not [r for r in runs if r["pass"] == "inlineLatex"], runs)

# Tables.
table = "| a | b |\n|---|---|\n| 1 | 2 |\n"
runs, _, _ = passes(table)
check("table away from the caret", len(pictures(runs)) == 1, runs)
runs, _, _ = passes(table, "--caret", "2")
pipes = [r for r in runs if r["pass"] == "tables" and r["attrs"].get("color") == MUTED]
check("table being edited", not pictures(runs) and len(pipes) == table.count("|"), runs)
wide = "| " + " | ".join(f"a long column heading {i}" for i in range(6)) + " |\n|" + "---|" * 6 + "\n"
runs, _, out = passes(wide + "\n" + wide, "--width", "300", "--repeat", "2")
scroll = [r["attrs"] for r in runs if "scrollable" in r["attrs"]]
check("wide tables scroll", len(scroll) == 4 and
      all(s["scrollable"]["totalHeight"] == s["bounds"][3] + 14 for s in scroll) and
      scroll[0]["scrollable"]["fullRange"] == [0, len(wide)], scroll)
ids = [s["scrollable"]["sourceID"] for s in scroll]
check("source ids", len(ids) == 4 and ids[0] != ids[1] and ids[:2] == ids[2:], ids)

# The table picture.
out_png = os.path.join(work, "t.png")
got = json.loads(run(["table-image", write("| |\n|---|\n"), "--out", out_png, "--scale", "2"])[0])
check("empty table size", got["W"] == 42 and got["H"] == got["rowHeight"] + 2 and
      got["rowHeight"] == got["h0"] + 12, got)
with open(out_png, "rb") as f:
    w, h = struct.unpack(">II", f.read(24)[16:24])
check("drawn at scale 2", (w, h) == (84, 2 * got["H"]), (w, h))
got = json.loads(run(["table-image", write("| a | bb |\n|---|--:|\n"), "--out", out_png])[0])
edges = got["columns"]
check("column edges step by width + 25", all(b - a >= 16 + 25 for a, b in zip(edges, edges[1:])), edges)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("picture checks: all passed")
