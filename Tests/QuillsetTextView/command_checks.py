#!/usr/bin/env python3
"""The editor's commands through quillset-edit --bus: formatting and find
requests posted on the bus, typing aids through the key path, code blocks
reported for copy buttons, a link's name kept current and a picker
replacement applied once."""

import json
import os
import subprocess
import sys
import tempfile

EDIT = sys.argv[1]
OUT = tempfile.mkdtemp(prefix="quillset-commands-")
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f"  ({detail})"), flush=True)
    if not ok:
        failures.append(name)


class Editor:
    def __init__(self, text, *args):
        path = os.path.join(OUT, f"doc{len(os.listdir(OUT))}.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.p = subprocess.Popen([EDIT, path, "--bus", "ed", *args], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        self.cmd("metrics")

    def cmd(self, c, **fields):
        self.p.stdin.write(json.dumps(dict(cmd=c, **fields) if fields else c) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def post(self, name, **info):
        return self.cmd("post", name=name, info=info)

    def close(self):
        self.cmd("quit")
        self.p.wait(timeout=30)


def formatting():
    cases = [
        ("***x***", 3, "applyBoldRequest", {}, "*x*", {"loc": 1, "len": 1}),
        ("foo_bar baz", 2, "applyItalicRequest", {}, "*foo_bar* baz", {"loc": 3, "len": 0}),
        ("a  b", 2, "applyBoldRequest", {}, "a **** b", {"loc": 4, "len": 0}),
        ("word", 2, "applyHighlightRequest", {}, "wo====rd", {"loc": 4, "len": 0}),
        ("   ### Title", 5, "applyHeadingRequest", {"level": 2}, "## Title", {"loc": 3, "len": 5}),
        ("   ### Title", 5, "applyHeadingRequest", {"level": "3"}, "   ### Title", {"loc": 5, "len": 0}),
        ("- item", 3, "applyOrderedListRequest", {}, "1. - item", {"loc": 3, "len": 6}),
        ("", 0, "applyLinkRequest", {"url": "notes.md"}, "[](notes.md)", {"loc": 1, "len": 0}),
        ("abcd", 2, "applyCodeBlockRequest", {}, "ab\n```\n\n```\ncd", {"loc": 7, "len": 0}),
    ]
    for text, caret, name, info, want, selection in cases:
        ed = Editor(text)
        ed.cmd("select", loc=caret, len=0)
        got = ed.post(name, **info)
        check(f"{name} {info} on {text!r}", got["display"] == want and got["storage"] == want
              and got["selection"] == selection, got)
        ed.close()
    ed = Editor("  text  ")
    ed.cmd("select", loc=0, len=8)
    got = ed.post("applyBoldRequest")
    check("bold around blanks", got["display"] == "  **text**  " and got["selection"] == {"loc": 4, "len": 4}, got)
    ed.close()
    ed = Editor("text")
    ed.cmd("select", loc=4, len=0)
    first = ed.post("applyBlockquoteRequest")["display"]
    second = ed.post("applyBlockquoteRequest")["display"]
    check("quote twice", (first, second) == ("> text", "text"), (first, second))
    ed.close()


def find_and_replace():
    ed = Editor("E e é x")
    ed.post("findQuery", query="é")
    events = ed.cmd("events")
    check("find folds case and accents", events.get("findResults") == [{"count": 3, "query": "é"}], events)
    ed.close()
    ed = Editor("cat cat cat")
    got = ed.post("replaceCurrent", query="cat", replacement="dog", currentIndex=1)
    check("replace one", got["storage"] == "cat dog cat" and ed.cmd("events")["findResults"] == [{"count": 2, "query": "cat"}], got)
    ed.close()
    ed = Editor("banana")
    ed.post("replaceAll", query="a", replacement="aa")
    counts = ed.cmd("events")["findResults"]
    undone = ed.cmd("key", name="Undo")
    check("replace all is one undo step", counts == [{"count": 6, "query": "a"}] and undone["storage"] == "banana",
          (counts, undone))
    ed.close()
    ed = Editor("banana", "--readonly")
    got = ed.post("replaceAll", query="a", replacement="b")
    check("read-only: nothing changes, nothing posted",
          got["storage"] == "banana" and "findResults" not in ed.cmd("events"), got)
    ed.close()


def typing():
    cases = [
        ("1. one", "\n", "1. one\n2. "),
        ("1. one", "\n\n", "1. one\n"),
        ("- [x] done", "\n", "- [x] done\n- [ ] "),
        ("```js", "\n", "```js\n\n```"),
        ("a", "->", "a→"),
        ("a ", "[[", "a [[]]"),
        ("> q", "\n", "> q\n> "),
    ]
    for text, keys, want in cases:
        ed = Editor(text, "--caret", str(len(text)))
        got = ed.cmd("type", text=keys)
        check(f"typed {keys!r} after {text!r}", got["display"] == want, got)
        ed.close()
    ed = Editor("- a", "--caret", "3")
    tabbed = ed.cmd("key", name="Tab")["display"]
    ed.cmd("key", name="Tab")
    ed.cmd("key", name="Tab")
    deepest = ed.cmd("key", name="Tab")["display"]
    check("Tab indents up to three levels", (tabbed, deepest) == ("\t- a", "\t\t\t- a"), (tabbed, deepest))
    ed.close()


def code_blocks():
    text = "```\none\n```\n\n```py\ntwo\n```\n\n```bash\nthree\n```\n"
    ed = Editor(text)
    ed.cmd("select", loc=text.index("two"), len=0)
    reports = ed.cmd("events").get("codeBlocks", [])
    last = reports[-1] if reports else []
    ok = len(last) == 2 and last[1]["language"] == "bash" and last[1]["code"] == "three\n" and \
        last[0]["language"] is None and last[0]["id"] < last[1]["id"]
    check("code blocks away from the caret are reported", ok, last)
    ed.close()


def links():
    ed = Editor("[[Alpha|a1]] x", "--wiki", "a1=Alpha")
    ed.cmd("select", loc=0, len=0)
    for _ in range(3):
        ed.cmd("key", name="Right")
    ed.cmd("wiki", names={"a1": "Gamma"})
    got = ed.cmd("key", name="End")
    check("leaving a renamed link shows its name", got["display"] == "[[Gamma]] x"
          and got["storage"] == "[[Gamma|a1]] x", got)
    undone = ed.cmd("key", name="Undo")
    check("one undo restores the old name", undone["display"] == "[[Alpha]] x", undone)
    ed.close()
    ed = Editor("[[Al x")
    request = dict(displayRange={"loc": 0, "len": 4}, storageFragment="[[Beta|b2]]")
    first = ed.cmd("replace", **request)
    again = ed.cmd("replace", id=first["id"], **request)
    check("a replacement applies once", first["storage"] == "[[Beta|b2]] x" and again["storage"] == first["storage"]
          and again["display"] == "[[Beta]] x", (first, again))
    ed.close()


def two_editors():
    ed = Editor("word", "--two")
    ed.cmd("select", loc=2, len=0, editor=0)
    ed.cmd("select", loc=2, len=0, editor=1)
    first = ed.cmd("post", name="applyBoldRequest", info={}, editor=0)
    second = ed.cmd("text", editor=1)
    check("a request reaches only its editor", first["storage"] == "**word**" and second["storage"] == "word",
          (first, second))
    ed.close()


formatting()
two_editors()
find_and_replace()
typing()
code_blocks()
links()
sys.exit(1 if failures else 0)
