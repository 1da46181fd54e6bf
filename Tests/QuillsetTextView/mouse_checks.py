#!/usr/bin/env python3
"""The editor at the mouse and the clipboard through quillset-edit on an X
server: task boxes, links, drag scrolling, copy and paste with xclip,
spelling marks, the placeholder, the collapsing header, a fake rewrite
session, Ctrl+Return for a picker, wide tables and the caret. Screenshots are kept in a temporary
folder (or in $QUILLSET_SHOTS)."""

import os
import subprocess
import sys
import tempfile
import time

import editor_x11
from editor_x11 import check, wait_for

EDIT = sys.argv[1]
OUT = os.environ.get("QUILLSET_SHOTS") or tempfile.mkdtemp(prefix="quillset-mouse-")
os.makedirs(OUT, exist_ok=True)
DOCS = tempfile.mkdtemp(prefix="quillset-mouse-docs-")


def clip(data, target):
    """Puts `data` on the clipboard as `target`; xclip serves it until replaced."""
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", target, "-i"], stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.communicate(data.encode())
    wait_for(lambda: target in subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"],
                                              capture_output=True, text=True).stdout, 10)


class Editor(editor_x11.Editor):
    def __init__(self, text, *args):
        super().__init__(EDIT, DOCS, OUT, text, *args)

    def click_at(self, x, y, *modifiers):
        self.xdo("mousemove", "--window", self.win, str(int(x)), str(int(y)))
        for m in modifiers:
            self.xdo("keydown", m)
        self.xdo("click", "1")
        for m in modifiers:
            self.xdo("keyup", m)

    def rect(self, loc, length):
        return self.cmd({"cmd": "rect", "loc": loc, "len": length})["rect"]


# A click left of the task's brackets ticks it, and again back.
e = Editor("- [ ] a\n\ntext\n", "--caret", "12")
x, y, w, h = e.rect(2, 3)
e.click_at(x - 8, y + h / 2)
check("task box ticks", e.until(lambda t: t["storage"].startswith("- [x] a"))["storage"].startswith("- [x] a"))
e.shot("task-ticked.png")
e.click_at(x - 8, y + h / 2)
check("task box unticks", e.until(lambda t: t["storage"].startswith("- [ ] a"))["storage"].startswith("- [ ] a"))
e.close()

# Links: a plain click follows, a click on the first letter's left edge puts
# the caret before "[", a Ctrl-click does not follow.
e = Editor("go [site](https://example.com/a) now\n", "--caret", "35")
x, y, w, h = e.rect(5, 1)
e.click_at(x + w / 2, y + h / 2)
opened = wait_for(lambda: e.cmd("events").get("openedUrl"), 20)
check("plain click opens the link", opened == ["https://example.com/a"], opened)
e.cmd({"cmd": "select", "loc": 35, "len": 0})
x, y, w, h = e.rect(4, 1)
e.click_at(x + 1, y + h / 2)
check("left edge puts the caret before [", e.until(lambda t: t["selection"]["loc"] == 3)["selection"]["loc"] == 3,
      e.text())
e.cmd({"cmd": "select", "loc": 35, "len": 0})
e.cmd("events")
x, y, w, h = e.rect(5, 1)
e.click_at(x + w / 2, y + h / 2, "ctrl")
e.cmd({"cmd": "select", "loc": 35, "len": 0})
check("ctrl-click does not follow", not e.cmd("events").get("openedUrl"))
e.close()

# A drag held at the window's bottom edge scrolls the page.
e = Editor("\n".join(f"line {i}" for i in range(200)) + "\n")
x, y, w, h = e.rect(0, 4)
e.xdo("mousemove", "--window", e.win, str(int(x + 2)), str(int(y + h / 2)))
e.xdo("mousedown", "1")
e.xdo("mousemove", "--window", e.win, str(int(x + 40)), "399")
scrolled = wait_for(lambda: e.cmd("metrics")["clipY"] > 100, 30)
e.xdo("mouseup", "1")
check("drag at the bottom edge scrolls", scrolled, e.cmd("metrics")["clipY"])
e.close()

# Copy and paste.
e = Editor("**bold** x\n", "--caret", "0")
e.cmd({"cmd": "select", "loc": 0, "len": 8})
e.key("ctrl+c")
targets = wait_for(lambda: "dev.quillset.raw-markdown" in subprocess.run(
    ["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"], capture_output=True, text=True).stdout, 20)
check("copy offers the raw markdown", targets)
e.close()

paste_cases = [
    ("html list", "<ul><li>a</li><li>b</li></ul>", "text/html", "- a\n- b"),
    ("bullets", "\u2022 one\n\u2022 two", "UTF8_STRING", "- one\n- two"),
    ("table row end", "| a |\n|---|\n| 1 |", "UTF8_STRING", "| a |\n|---|\n| 1 |\n"),
]
for name, data, target, expected in paste_cases:
    e = Editor("", "--caret", "0")
    clip(data, target)
    e.key("ctrl+v")
    got = e.until(lambda t: t["storage"] == expected, 20)["storage"]
    check(f"paste {name}", got == expected, repr(got))
    if name == "bullets":
        e.key("ctrl+z")
        got = e.until(lambda t: t["storage"] == "", 20)["storage"]
        check("one undo removes the paste", got == "", repr(got))
    e.close()

notes = os.path.join(DOCS, "notes.MD")
with open(notes, "w", encoding="utf-8") as f:
    f.write("# Notes\n\nbody")
fifo = os.path.join(DOCS, "x.md")
os.mkfifo(fifo)
e = Editor("", "--caret", "0")
clip(f"file://{notes}\n", "text/uri-list")
e.key("ctrl+v")
got = e.until(lambda t: t["storage"] == "# Notes\n\nbody", 20)["storage"]
check("pasted text file", got == "# Notes\n\nbody", repr(got))
clip(f"file://{fifo}\n", "text/uri-list")
start = time.monotonic()
e.key("ctrl+v")
answer = e.text()  # answered only once the paste has returned
check("a FIFO does not hang the paste", answer["storage"] == "# Notes\n\nbody", repr(answer))
e.close()

# Spelling marks in prose only; the switch reports and clears.
e = Editor("teh `teh` [[teh]]\n", "--caret", "17")
ranges = e.cmd("spelling")["ranges"]
check("teh marked in prose only", ranges == [{"loc": 0, "len": 3}], ranges)
e.shot("spelling.png")
e.cmd({"cmd": "toggle", "which": "continuous"})
policy = e.cmd("events").get("spellingPolicy")
check("toggle reports the policy", policy and policy[-1]["continuousSpellChecking"] is False, policy)
check("toggle clears the marks", e.cmd("spelling")["ranges"] == [])
e.close()

# The placeholder and the header.
e = Editor("", "--placeholder", "Write here", "--header", "120", "--collapsed", "40", "--caret", "0")
check("placeholder shown", e.cmd("metrics")["placeholderVisible"] is True)
e.key("a")
e.until(lambda t: t["storage"] == "a", 20)
check("placeholder hides at the first character", e.cmd("metrics")["placeholderVisible"] is False)
m = e.cmd("metrics")
check("header expanded 120", m["headerHeight"] == 120 and m["textView"][1] == 120, m)
first = e.cmd({"cmd": "header", "expanded": False})
check("header mid-animation", 40 < first["headerHeight"] <= 120, first["headerHeight"])
settled = wait_for(lambda: (lambda m: m if m["headerHeight"] == 40 else None)(e.cmd("metrics")), 20)
check("header collapsed 40, text follows", settled and settled["textView"][1] == 40, settled)
e.shot("header-collapsed.png")
e.close()

# A fake proofreading session: the binding is written once, at the end.
e = Editor("a" * 100 + "\n", "--caret", "0")
e.cmd("events")
e.cmd({"cmd": "wt", "op": "begin", "loc": 0, "len": 100})
for i in range(5):
    r = e.cmd({"cmd": "wt", "op": "replace", "loc": i * 10, "len": 1, "text": "X"})
check("proofread mode", r["mode"] == "proofread", r["mode"])
check("binding untouched during the session", "text" not in e.cmd("events"))
r = e.cmd({"cmd": "wt", "op": "end"})
writes = e.cmd("events").get("text", [])
check("binding written once at the end", len(writes) == 1 and writes[0].count("X") == 5, writes)
e.close()

# Ctrl+Return inside a wiki link goes to the picker.
e = Editor("see [[Page]] x\n", "--picker", "--caret", "5")
e.key("Right")  # inside the brackets: the picker opens
# The chord only counts once the picker is open (a loaded machine is slower).
opened = wait_for(lambda: True in (e.cmd("events").get("isWikiLinkActive") or []), 20)
check("the caret inside the brackets opens the picker", opened, opened)
e.key("ctrl+Return")
keys = wait_for(lambda: e.cmd("events").get("previewKey"), 20)
check("ctrl+return offered as confirmAndOpen", keys and "confirmAndOpen" in keys, keys)
e.close()

# A wide table gets one overlay as wide as the page; a sideways turn moves only
# it; a click on it puts the caret at the table's first character.
cells = " | ".join(f"column heading {i}" for i in range(12))
table = f"| {cells} |\n|" + "---|" * 12 + "\n| " + " | ".join(f"cell {i}" for i in range(12)) + " |\n"
e = Editor("intro\n\n" + table + "\n" + "\n".join(f"line {i}" for i in range(60)) + "\n", "--caret", "0")
found = wait_for(lambda: e.cmd("overlays")["overlays"], 20) or []
check("one overlay for the wide table", len(found) == 1, found)
if found:
    o = found[0]
    width = e.cmd("overlays")["containerWidth"]
    check("overlay as wide as the page", abs(o["frame"]["w"] - width) <= 1, (o, width))
    e.shot("wide-table.png")
    fx, fy = o["frame"]["x"] + o["frame"]["w"] / 2, o["frame"]["y"] + 10
    e.xdo("mousemove", str(int(fx)), str(int(fy)))
    clip_y = e.cmd("metrics")["clipY"]
    for _ in range(4):
        e.xdo("click", "7")  # a sideways wheel turn
    moved = wait_for(lambda: (lambda l: l if l and l[0]["offsetX"] > 0 else None)(e.cmd("overlays")["overlays"]), 20)
    check("sideways turn scrolls the table", bool(moved), e.cmd("overlays"))
    check("the page stays", e.cmd("metrics")["clipY"] == clip_y)
    e.shot("wide-table-scrolled.png")
    offset = e.cmd("overlays")["overlays"][0]["offsetX"]
    e.xdo("click", "5")  # a vertical turn over the table scrolls the page
    down = wait_for(lambda: e.cmd("metrics")["clipY"] > clip_y, 20)
    check("a vertical turn over the table scrolls the page", down, e.cmd("metrics")["clipY"])
    check("and leaves the table", e.cmd("overlays")["overlays"][0]["offsetX"] == offset)
    e.xdo("click", "4")
    wait_for(lambda: e.cmd("metrics")["clipY"] == clip_y, 20)
    e.xdo("click", "1")
    at = e.until(lambda t: t["selection"]["loc"] == o["anchor"])["selection"]["loc"]
    check("a click on the table puts the caret at its start", at == o["anchor"], (at, o["anchor"]))
    check("the caret in the table shows its source", wait_for(lambda: not e.cmd("overlays")["overlays"], 20))
e.close()

# The caret is hidden under a selection and sits below the last line's
# spacing on the empty line after a final line feed.
e = Editor("one\ntwo\n", "--caret", "8")
caret = e.cmd("caret")
x, y, w, h = e.rect(4, 3)
check("caret of the empty last line below the last line",
      not caret["hidden"] and caret["frame"]["y"] >= y + h - 0.5, (caret, (x, y, w, h)))
e.cmd({"cmd": "select", "loc": 0, "len": 3})
check("caret hidden under a selection", e.cmd("caret")["hidden"] is True)
e.close()

print(f"screenshots in {OUT}")
sys.exit(1 if editor_x11.failures else 0)
