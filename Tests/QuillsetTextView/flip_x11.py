#!/usr/bin/env python3
"""The code editor's native visual view (quillset-edit --flip) on an X server:
the footer at three widths (screenshots kept), the insert menu's table, the
Ctrl shortcuts typed with xdotool, find over the bus, saving with and without
a conflict, reloads, attachments and a file that is not UTF-8.

usage: xvfb-run -a -s "-screen 0 1600x1200x24" python3 flip_x11.py QUILLSET-EDIT [SHOTS-DIR]"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "EndToEnd"))
from waits import poll  # noqa: E402

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f"  ({detail})"), flush=True)
    if not ok:
        failures.append(name)


def table_md(n):
    row = "|" + "   |" * n + "\n"
    return "\n" + row + "|" + " --- |" * n + "\n" + row * max(n - 1, 1)


class Flip:
    def __init__(self, edit, env, path=None):
        args = [edit, "--flip"] + ([path] if path else [])
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True, env=env)
        self.cmd("state")  # answered once the window is up
        found = subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--name", "^quillset-edit --flip$"],
                               capture_output=True, text=True, check=True)
        self.win = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", self.win], check=True)

    def cmd(self, c):
        self.p.stdin.write(json.dumps(c) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def key(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "30", *names], check=True)

    def type(self, s):
        subprocess.run(["xdotool", "type", "--delay", "30", s], check=True)

    def content_becomes(self, text):
        return poll(lambda: self.cmd("state")["content"] == text) or self.cmd("state")["content"]

    def close(self):
        self.cmd("quit")
        self.p.wait(timeout=30)


def main():
    edit = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="flip-shots-")
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="flip-x11-")
    data = os.path.join(work, "data")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=data, XDG_CONFIG_HOME=os.path.join(work, "config"))

    # The footer at three widths.
    flip = Flip(edit, env)
    full = ["挿入", "見出し", "太字", "斜体", "取り消し線", "タスクリスト", "リスト", "番号付きリスト", "アウトデント",
            "インデント", "引用", "コードブロック", "リンク", "区切り線", "TeX フォーミュラ", "取り消す", "やり直す"]
    for width, items, more in [(537, full, False),
                               (520, [t for t in full if t not in ("区切り線", "TeX フォーミュラ")], True),
                               (130, ["挿入", "取り消す", "やり直す"], True)]:
        answer = flip.cmd({"cmd": "resize", "w": width, "h": 300})
        check(f"footer at {width}", answer["items"] == items and answer["more"] == more, answer)
        flip.cmd({"cmd": "shot", "path": os.path.join(shots, f"footer-{width}.png")})
        if width == 520:
            check("overflow menu in footer order", answer["overflow"] == ["区切り線", "TeX フォーミュラ"], answer)
    flip.cmd({"cmd": "resize", "w": 700, "h": 400})

    # The insert menu's 3x3 table.
    state = flip.cmd({"cmd": "click", "path": ["挿入", "テーブルを挿入", "3x3"]})
    check("3x3 inserts tableMD(3)", flip.content_becomes(table_md(3)) is True, state)
    flip.close()

    # Shortcuts through the X server, and the footer's bold.
    flip = Flip(edit, env)
    flip.type("word")
    check("typed", flip.content_becomes("word") is True)
    flip.cmd({"cmd": "select", "loc": 0, "len": 4})
    flip.key("ctrl+b")
    check("Ctrl+B bolds", flip.content_becomes("**word**") is True)
    flip.key("ctrl+alt+b")
    check("Ctrl+Alt+B does nothing", flip.cmd("state")["content"] == "**word**")
    flip.cmd({"cmd": "select", "loc": 2, "len": 4})
    flip.cmd({"cmd": "click", "path": ["太字"]})
    check("太字 toggles bold off", flip.content_becomes("word") is True)
    flip.key("ctrl+2")
    check("Ctrl+2 makes a heading", flip.content_becomes("## word") is True)
    flip.key("ctrl+shift+1")
    check("Ctrl+Shift+1 leaves the text", flip.cmd("state")["content"] == "## word")
    flip.close()

    # Find over the bus.
    path = os.path.join(work, "cats.md")
    with open(path, "w") as f:
        f.write("cat cat cat")
    flip = Flip(edit, env, path)
    check("find counts", flip.cmd({"cmd": "find", "query": "cat"}) == {"count": 3})
    steps = [flip.cmd({"cmd": "step", "delta": d})["values"] for d in (1, -1, -1)]
    check("steps wrap", steps == [[1, 3], [0, 3], [2, 3]], steps)
    check("empty query", flip.cmd({"cmd": "find", "query": ""}) == {"count": 0})

    # Saving, a conflict behind a dirty view, a reload of a clean one.
    flip.cmd({"cmd": "select", "loc": 0, "len": 0})
    flip.type("x")
    poll(lambda: flip.cmd("state")["dirty"])
    state = flip.cmd("save")
    check("save writes the file", not state["dirty"] and open(path).read() == "xcat cat cat", state)
    flip.type("y")
    poll(lambda: flip.cmd("state")["dirty"])
    with open(path, "w") as f:
        f.write("theirs")
    state = flip.cmd("save")
    drafts = os.path.join(data, "tarnwick", "markdown-drafts")
    draft = state.get("draft", "")
    sidecar = os.path.join(drafts, draft + ".json")
    check("conflict keeps the view dirty", state["dirty"], state)
    check("conflict leaves an emergency draft",
          os.path.exists(sidecar) and json.load(open(sidecar)).get("reason") == "emergency", state)
    flip.close()
    flip = Flip(edit, env, path)
    with open(path, "w") as f:
        f.write("reloaded")
    check("a clean view reloads", flip.content_becomes("reloaded") is True)
    flip.close()

    # Attachments.
    docs = os.path.join(work, "docs")
    os.makedirs(docs)
    doc = os.path.join(docs, "d.md")
    open(doc, "w").close()
    photo = os.path.join(work, "photo.png")
    clip = os.path.join(work, "my clip.mov")
    for name in (photo, clip):
        with open(name, "wb") as f:
            f.write(b"bytes")
    flip = Flip(edit, env, doc)
    flip.cmd({"cmd": "attach", "kind": "image", "path": photo})
    state = flip.cmd({"cmd": "attach", "kind": "image", "path": photo})
    check("image twice", state["content"] == "![photo](assets/photo.png)![photo](assets/photo-2.png)" and
          os.path.exists(os.path.join(docs, "assets", "photo-2.png")), state)
    flip.close()
    flip = Flip(edit, env)
    state = flip.cmd({"cmd": "attach", "kind": "video", "path": clip})
    expected = '\n<video controls src="' + clip.replace(" ", "%20") + '"></video>\n'
    check("video into an untitled view", state["content"] == expected, state)
    flip.close()

    # A file that is not UTF-8.
    bad = os.path.join(work, "bad.md")
    with open(bad, "wb") as f:
        f.write(b"ok \xff\xfe\n")
    flip = Flip(edit, env, bad)
    state = flip.cmd("state")
    check("not UTF-8 opens empty and untitled",
          state["content"] == "" and state["path"] is None and
          (state["failureLabel"] or "").startswith("File could not be read as UTF-8 ("), state)
    flip.close()

    print(f"screenshots in {shots}")
    print("FAILED: " + ", ".join(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
