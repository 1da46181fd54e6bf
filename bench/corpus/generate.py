#!/usr/bin/env python3
"""Writes the deterministic benchmark corpora: dense ASCII, SGR-coloured and
heavy Unicode text, and runs of one script, each about SIZE bytes, with CRLF
line ends as a pty delivers them. Same seed, same bytes.

usage: generate.py OUTDIR [--size BYTES] [--seed N]
"""
import argparse
import os
import random

WORDS = ("the quick brown fox jumps over lazy dog build test make clean "
         "error warning info debug src include main return static const "
         "void int char struct class public private template typename auto "
         "0x1f 42 3.14 /usr/lib/x86_64 --verbose -O2 [ok] (done) {x} <y>").split()

CJK = [chr(c) for c in range(0x4E00, 0x4E00 + 2000)] + \
      [chr(c) for c in range(0xAC00, 0xAC00 + 500)] + \
      [chr(c) for c in range(0x3041, 0x3097)]
COMBINING = [chr(c) for c in (0x0301, 0x0300, 0x0308, 0x0327, 0x0303, 0x20DD)]
EMOJI = [chr(c) for c in list(range(0x1F600, 0x1F64F)) + list(range(0x1F300, 0x1F3F0))]
ZWJ_SEQUENCES = [
    "\U0001F468\u200D\U0001F469\u200D\U0001F467",        # family
    "\U0001F469\u200D\U0001F4BB",                        # technologist
    "\U0001F3F3\uFE0F\u200D\U0001F308",                  # rainbow flag
    "\U0001F44D\U0001F3FD",                              # thumbs up + tone
    "\U0001F1E9\U0001F1EA", "\U0001F1EF\U0001F1F5",      # flags
    "\u2764\uFE0F",                                      # heart + VS16
]


def ascii_line(rng):
    n = rng.randint(60, 200)
    out = []
    size = 0
    while size < n:
        w = rng.choice(WORDS)
        out.append(w)
        size += len(w) + 1
    return " ".join(out)[:n]


def sgr_line(rng):
    parts = []
    for _ in range(rng.randint(4, 14)):
        kind = rng.random()
        if kind < 0.4:
            sgr = f"38;5;{rng.randint(0, 255)}"
        elif kind < 0.7:
            sgr = f"38;2;{rng.randint(0, 255)};{rng.randint(0, 255)};{rng.randint(0, 255)}"
        elif kind < 0.85:
            sgr = f"1;48;5;{rng.randint(0, 255)}"
        else:
            sgr = f"4;38;2;{rng.randint(0, 255)};{rng.randint(0, 255)};{rng.randint(0, 255)}"
        parts.append(f"\x1b[{sgr}m{rng.choice(WORDS)} {rng.choice(WORDS)}")
    return "".join(parts) + "\x1b[0m"


def unicode_line(rng):
    out = []
    cols = 0
    target = rng.randint(40, 150)
    while cols < target:
        r = rng.random()
        if r < 0.45:
            out.append(rng.choice(CJK))
            cols += 2
        elif r < 0.6:
            out.append(rng.choice("aeiouxyz") + rng.choice(COMBINING))
            cols += 1
        elif r < 0.75:
            out.append(rng.choice(EMOJI))
            cols += 2
        elif r < 0.85:
            out.append(rng.choice(ZWJ_SEQUENCES))
            cols += 2
        else:
            w = rng.choice(WORDS)
            out.append(w + " ")
            cols += len(w) + 1
    return "".join(out)


def script_line(rng):
    # Text in one script, as CJK prose or an emoji-heavy status line comes:
    # long runs of wide characters, a little ASCII between.
    emoji = rng.random() < 0.25
    out = []
    for _ in range(0, rng.randint(40, 150), 2):
        out.append(", " if rng.random() < 0.05 else rng.choice(EMOJI if emoji else CJK))
    return "".join(out)


# New corpora go last: each one's seed is its place here.
CORPORA = {"ascii": ascii_line, "sgr": sgr_line, "unicode": unicode_line, "script": script_line}


def write_corpus(path, make_line, size, seed):
    rng = random.Random(seed)
    written = 0
    with open(path, "wb") as f:
        while written < size:
            data = (make_line(rng) + "\r\n").encode("utf-8")
            f.write(data)
            written += len(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--size", type=int, default=20 * 1024 * 1024)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for i, (name, fn) in enumerate(CORPORA.items()):
        path = os.path.join(args.outdir, f"{name}.txt")
        if os.path.exists(path) and os.path.getsize(path) >= args.size:
            continue
        write_corpus(path, fn, args.size, args.seed + i)
        print(f"{path}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
