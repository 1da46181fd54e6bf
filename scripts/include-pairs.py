#!/usr/bin/env python3
"""Two-way include pairs in the application: class A's files include B's
header and class B's files include A's header. A class is a header together
with the .cpp files named after it (Foo.cpp, FooKeys.cpp) that open by
including it, wherever they sit. Prints the count, then one pair a line.

  python3 scripts/include-pairs.py [--under UI/Terminal ...] [sources folder]

--under keeps the pairs with a side in one of the folders (relative to
Sources/Tarnwick); exits 1 when any pair is left, so a check can use it."""
import argparse
import pathlib
import re
import sys

parser = argparse.ArgumentParser()
parser.add_argument("sources", nargs="?", default=str(pathlib.Path(__file__).resolve().parent.parent / "Sources"))
parser.add_argument("--under", action="append", default=[])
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
    a = unit(rel, targets)
    for t in targets:
        b = t[: -len(".h")]
        if b != a:
            edges.add((a, b))

pairs = sorted({tuple(sorted(e)) for e in edges if (e[1], e[0]) in edges})
if args.under:
    prefixes = tuple("Tarnwick/" + u.rstrip("/") for u in args.under)
    pairs = [p for p in pairs if any(s.startswith(prefixes) for s in p)]
print(len(pairs))
for a, b in pairs:
    print(a, b)
sys.exit(1 if args.under and pairs else 0)
