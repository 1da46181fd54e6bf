#!/usr/bin/env python3
"""Two-way include pairs in the application: class A's files include B's
header and class B's files include A's header. A class is a header together
with the .cpp files named after it (Foo.cpp, FooKeys.cpp) that open by
including it, wherever they sit. Prints the count, then one pair a line.

  python3 scripts/include-pairs.py [--folders] [--under UI/Terminal ...] [sources folder]

--folders pairs folders instead: a file of folder A includes a header of B
and a file of B one of A. --under keeps the pairs with a side in one of the
folders (relative to Sources/Tarnwick, which may be written before it);
exits 1 when any pair is left, so a check can use it."""
import argparse
import pathlib
import re
import sys

parser = argparse.ArgumentParser()
parser.add_argument("sources", nargs="?", default=str(pathlib.Path(__file__).resolve().parent.parent / "Sources"))
parser.add_argument("--under", action="append", default=[])
parser.add_argument("--folders", action="store_true")
args = parser.parse_args()
root = pathlib.Path(args.sources)
include = re.compile(r'^\s*#\s*include\s+"(Tarnwick/[^"]+\.h)"', re.M)


def unit(path, includes):
    if path.suffix == ".h" or not includes:
        return str(path.with_suffix(""))
    own = pathlib.PurePosixPath(includes[0])
    if path.stem.startswith(own.stem):
        return str(own.with_suffix(""))
    return str(path.with_suffix(""))


edges = set()
for f in sorted((root / "Tarnwick").rglob("*")):
    if f.suffix not in (".h", ".cpp"):
        continue
    rel = pathlib.PurePosixPath(f.relative_to(root))
    targets = include.findall(f.read_text(errors="replace"))
    a = str(rel.parent) if args.folders else unit(rel, targets)
    for t in targets:
        b = str(pathlib.PurePosixPath(t).parent) if args.folders else t[: -len(".h")]
        if b != a:
            edges.add((a, b))

pairs = sorted({tuple(sorted(e)) for e in edges if (e[1], e[0]) in edges})
if args.under:
    unders = [u.rstrip("/").removeprefix("Sources/").removeprefix("Tarnwick/") for u in args.under]
    prefixes = tuple("Tarnwick/" + u for u in unders)
    pairs = [p for p in pairs if any(s == u or s.startswith(u + "/") for s in p for u in prefixes)]
print(len(pairs))
for a, b in pairs:
    print(a, b)
sys.exit(1 if args.under and pairs else 0)
