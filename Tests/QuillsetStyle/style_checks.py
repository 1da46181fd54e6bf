#!/usr/bin/env python3
"""The styler through `quillset-probe style`, read back as a text view would:
the runs merged per character in order, later runs winning per key. A theme of
distinct colours comes in through --config. Usage: style_checks.py PROBE"""
import json
import os
import subprocess
import sys
import tempfile

PROBE = sys.argv[1]
MUTED, HEADING, LINK, INCOMPLETE, DISABLED, STRIKE = (
    "#101010FF", "#202020FF", "#303030FF", "#404040FF", "#505050FF", "#606060FF")
THEME = {"theme": {"mutedText": MUTED, "headingMarker": HEADING, "link": LINK, "incompleteLink": INCOMPLETE,
                   "disabledText": DISABLED, "strikethroughColor": STRIKE}}
failures = []


def style(text, caret=-1, config=None, extra=()):
    cfg = json.loads(json.dumps(THEME))
    for k, v in (config or {}).items():
        cfg[k] = v
    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
        f.write(text)
    try:
        out = subprocess.run([PROBE, "style", f.name, "--caret", str(caret), "--config", json.dumps(cfg), *extra],
                             capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(f.name)
    chars = [dict() for _ in text]  # ASCII texts: one UTF-16 unit per character
    for line in out.splitlines():
        run = json.loads(line)
        loc, n = run["range"]
        for i in range(max(0, loc), min(len(text), loc + n)):
            chars[i].update(run["attrs"])
    return chars


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


def hidden(a):
    return (a.get("font", {}).get("size") == 0.1) or a.get("color", "").endswith("00")


def span(text, piece, nth=0):
    at = -1
    for _ in range(nth + 1):
        at = text.index(piece, at + 1)
    return range(at, at + len(piece))


# Caret -1: every marker hidden; the link's destination clear.
text = "# H\n\n**b** `c` [t](u) ~~s~~ ==h== \\*\n"
a = style(text)
markers = [("# ", 0), ("**", 0), ("**", 1), ("`", 0), ("`", 1), ("[", 0), ("](", 0), (")", 0), ("~~", 0), ("~~", 1),
           ("==", 0), ("==", 1), ("\\", 0)]
for piece, nth in markers:
    for i in span(text, piece, nth):
        check(f"hidden {piece!r}#{nth}", hidden(a[i]), a[i])
for piece in ("# ", "**", "[", "~~", "==", "\\"):
    i = span(text, piece)[0]
    check(f"kern {piece!r}", a[i].get("kern", 0) < 0, a[i])
u = span(text, "u")[0]
check("destination clear", a[u].get("color", "").endswith("00") and a[u]["font"]["size"] == 0.1, a[u])
t = span(text, "t")[0]
check("link text", a[t].get("link") == {"url": "https://u"} and a[t].get("underline") is True, a[t])
for i in [span(text, p)[0] for p in ("b", "c", "s", "h")] + [span(text, "\\*")[1]]:
    check(f"content shown {text[i]!r}", not hidden(a[i]), a[i])

# Caret on "a" of nested emphasis.
text = "**a *b* c**"
a = style(text, caret=2)
for i in (0, 1, 9, 10):
    check("outer marker muted", a[i].get("color") == MUTED and a[i].get("font", {}).get("size", 14) == 14, a[i])
for i in (4, 6):
    check("inner marker plain", not hidden(a[i]) and a[i].get("color") != MUTED, a[i])
check("bold italic", a[5]["font"]["bold"] and a[5]["font"]["italic"], a[5])

# Headings by the configured multipliers; a two-element array serves 2-6 from its last.
text = "# A\n## B\n#### C\n"
a = style(text, config={"headings": {"fontMultipliers": [3, 2]}})
for piece, size in (("A", 42), ("B", 28), ("C", 28)):
    i = span(text, piece)[0]
    check(f"heading {piece}", a[i]["font"]["size"] == size and a[i]["font"]["bold"], a[i])

text = "> > x\n"
a = style(text)
check("quote level", a[4].get("blockquoteLevel") == 2 and a[4]["paragraph"]["headIndent"] == 45, a[4])

text = "- [x] done\n\nz"
a = style(text)
check("task box", a[2].get("taskCheckbox") is True, a[2])
check("task prefix clear", all(a[i].get("color", "").endswith("00") for i in range(0, 6)), a[:6])
check("task struck", all(a[i].get("strike") and a[i].get("strikeColor") == STRIKE for i in span(text, "done")), a[6])
a = style(text, caret=1)
check("raw task", all("taskCheckbox" not in a[i] and not hidden(a[i]) for i in range(0, 6)), a[:6])
check("raw task not struck", "strike" not in a[7], a[7])
for caret in (-1, 0, 3):
    a = style("1. x", caret=caret)
    check("ordered without bullet", all("bulletMarker" not in c for c in a), a)

# A sh fence away from the caret.
text = "```sh\nls\n```\n\nz"
a = style(text)
for i in list(span(text, "```sh")) + list(span(text, "```", 1)):
    check("fence clear in the code font", a[i].get("color", "").endswith("00") and a[i]["font"]["size"] == 12, a[i])
check("no spelling over the block", all(a[i].get("spelling") == 0 for i in range(0, 12)), a[:12])

text = "x [link"
a = style(text)
check("bracket muted", a[2].get("color") == MUTED, a[2])
check("incomplete colour", all(a[i].get("color") == INCOMPLETE[:7] + "B3" for i in span(text, "link")), a[3])

# Bare addresses.
text = "see https://example.com/a?b=1.\n\n`https://in.code` [https://text.org](https://dest.org)\n"
a = style(text)
addr = span(text, "https://example.com/a?b=1")
check("bare address", all(a[i].get("link") == {"url": "https://example.com/a?b=1"} for i in addr), a[addr[0]])
check("address end", "link" not in a[addr[-1] + 1], a[addr[-1] + 1])
check("no link in code", all("link" not in a[i] for i in span(text, "https://in.code")), "")
check("link text keeps its destination",
      all(a[i].get("link") == {"url": "https://dest.org"} for i in span(text, "https://text.org")), "")

# Wiki links.
text = "[[Known]] [[Other]]"
a = style(text, extra=("--wiki", "Known"))
check("known page", a[2].get("link") == {"text": "Known"}, a[2])
check("unknown page", a[12].get("color") == DISABLED and "link" not in a[12], a[12])
a = style(text, caret=3, extra=("--wiki", "Known"))
check("page being edited", "link" not in a[3] and a[3].get("color") != DISABLED, a[3])

# List helpers off; a scope of one paragraph.
a = style("- x\n- [ ] y", config={"lists": {"helpersEnabled": False}})
check("helpers off", all(not ({"paragraph", "bulletMarker", "taskCheckbox"} & c.keys()) for c in a), a)
text = "**a**\n\n**b**\n"
a = style(text, extra=("--scope", "0,5"))
check("scoped", a[2].get("font", {}).get("bold") and "font" not in a[9] and not hidden(a[7]), a[7:])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("style checks: all passed")
