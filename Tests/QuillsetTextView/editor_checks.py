#!/usr/bin/env python3
"""The markdown editor through quillset-edit on an X server, typed into with
xdotool: storage write-back, markers at the caret, documents with their undo
and scroll, raw source mode, the picker exchange, host text changes and a
very long bracket line. Screenshots are kept in a temporary folder."""

import json
import os
import subprocess
import sys
import tempfile
import time

import editor_x11
from editor_x11 import check, wait_for

EDIT = sys.argv[1]
OUT = tempfile.mkdtemp(prefix="quillset-editor-")


class Editor(editor_x11.Editor):
    def __init__(self, text, *args):
        super().__init__(EDIT, OUT, OUT, text, *args)


LINKS = "See [[Alpha|a1]] and [[Beta]]."

# Storage form written back once, after the keystroke.
e = Editor(LINKS, "--wiki", "a1=Gamma")
check("names shown", e.text()["display"] == "See [[Gamma]] and [[Beta]].")
e.cmd("events")
e.cmd({"cmd": "select", "loc": 26})
e.type("!")
t = e.until(lambda t: t["storage"] != LINKS)
check("storage written", t["storage"] == "See [[Gamma|a1]] and [[Beta]]!.", t["storage"])
writes = e.cmd("events").get("text", [])
check("one write", writes == ["See [[Gamma|a1]] and [[Beta]]!."], writes)
e.shot("links.png")
e.close()

# Markers at the hidden size away from the caret, muted at full size at it.
e = Editor("")
e.type("**bold** x")
e.until(lambda t: t["display"] == "**bold** x")
hidden = e.cmd({"cmd": "formats", "loc": 0})["attrs"]
e.shot("bold-away.png")
e.key("Left", "Left", "Left", "Left")
e.until(lambda t: t["selection"]["loc"] == 6)
shown = e.cmd({"cmd": "formats", "loc": 0})["attrs"]
body = e.cmd({"cmd": "formats", "loc": 3})["attrs"]
check("markers hidden away from the caret", hidden["font"]["size"] < 1, hidden)
check("markers full size at the caret", abs(shown["font"]["size"] - body["font"]["size"]) < 0.01, shown)
check("markers muted at the caret", shown.get("color") != body.get("color"), (shown, body))
e.shot("bold-at.png")
e.close()

# Documents A and B in turn.
tall = "".join(f"line {i}\n" for i in range(120))
e = Editor("start")  # a document id alone, with the same text, switches nothing
e.cmd({"cmd": "doc", "id": "A", "text": tall})
e.cmd({"cmd": "select", "loc": 0})
e.type("typed ")
a = e.until(lambda t: t["storage"].startswith("typed "))["storage"]
offset = e.cmd({"cmd": "scroll", "dy": 300})["clipY"]
e.cmd({"cmd": "doc", "id": "B", "text": "bee"})
e.cmd({"cmd": "doc", "id": "A", "text": a})
check("scroll offset restored", e.cmd("metrics")["clipY"] == offset)
e.key("ctrl+z")
t = e.until(lambda t: t["storage"] == tall)
check("undo in A after coming back", t["storage"] == tall, t["storage"][:20])
e.cmd({"cmd": "doc", "id": "B", "text": "bee"})
e.cmd({"cmd": "doc", "id": "A", "text": "changed A"})
e.cmd({"cmd": "select", "loc": 0})
e.key("ctrl+z")
e.type("q")
t = e.until(lambda t: t["storage"].startswith("q"))
check("A changed outside opens with no undo", t["storage"] == "qchanged A", t["storage"])
e.close()

# Raw source mode: stored form, unstyled, no undo.
e = Editor(LINKS, "--wiki", "a1=Gamma")
e.cmd({"cmd": "select", "loc": 0})
e.type("x")
e.until(lambda t: t["storage"].startswith("x"))
t = e.cmd({"cmd": "config", "rawSourceMode": True})
check("raw source shows identifiers", "[[Gamma|a1]]" in t["display"], t["display"])
bar = t["display"].index("|")
check("raw source unstyled", e.cmd({"cmd": "formats", "loc": bar})["attrs"]["font"]["size"] == 14)
e.cmd({"cmd": "select", "loc": 0})
e.key("ctrl+z")
e.type("y")
t = e.until(lambda t: t["storage"].startswith("y"))
check("raw source cleared undo", t["storage"].startswith("yx"), t["storage"])
e.shot("raw.png")
e.close()

# The picker exchange.
e = Editor(LINKS, "--wiki", "a1=Gamma", "--picker")
e.cmd({"cmd": "select", "loc": 19})
e.cmd("events")
e.key("Right")
e.until(lambda t: t["selection"]["loc"] == 20)
ev = wait_for(lambda: (lambda v: v if v.get("inlineSelection") else None)(e.cmd("events")), 30) or {}
state = (ev.get("inlineSelection") or [None])[-1] or {}
check("arrow into a link reports it", state.get("kind") == "wikiLink" and state.get("placeholder") == "[[Beta]]"
      and state.get("storageRange") == {"loc": 21, "len": 8}, ev)
check("link active", (ev.get("isWikiLinkActive") or [False])[-1] is True, ev)
e.key("Down")
keys = wait_for(lambda: e.cmd("events").get("previewKey"), 30)
check("Down offered and consumed", keys == ["moveDown"] and e.text()["selection"]["loc"] == 20, keys)
p = e.cmd({"cmd": "point", "loc": 22})
e.xdo("mousemove", str(int(p["x"] + p["w"] / 2)), str(int(p["y"] + p["h"] / 2)), "click", "1")
ev = wait_for(lambda: (lambda v: v if v.get("inlineSelection") else None)(e.cmd("events")), 30) or {}
check("a click reports none", (ev.get("inlineSelection") or ["x"])[-1] is None, ev)
e.close()

# Host text changes rebuild; the same text sent back does not.
e = Editor("one two")
before = e.cmd("metrics")["rebuilds"]
e.cmd({"cmd": "setText", "text": "three four"})
check("host change rebuilds", e.cmd("metrics")["rebuilds"] == before + 1)
e.cmd({"cmd": "select", "loc": 3})
t = e.cmd({"cmd": "setText", "text": "three four"})
check("same text: no rebuild, caret kept", e.cmd("metrics")["rebuilds"] == before + 1
      and t["selection"]["loc"] == 3, t)
e.close()

# A keystroke on a 200,000 "[" line reaches the binding in seconds.
e = Editor("[" * 200000)
e.cmd({"cmd": "select", "loc": 200000})
start = time.monotonic()
e.type("x")
t = e.until(lambda t: t["storage"].endswith("x"), timeout=300)
elapsed = time.monotonic() - start
print(f"     keystroke on a 200,000-bracket line reached the binding after {elapsed:.1f} s")
check("long bracket line", t["storage"].endswith("[x"), t["storage"][-5:])
e.close()

print("screenshots in", OUT)
sys.exit(1 if editor_x11.failures else 0)
