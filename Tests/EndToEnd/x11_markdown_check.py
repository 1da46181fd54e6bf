#!/usr/bin/env python3
"""Markdown panes under a real X server (run under `xvfb-run -a`): a file
opened beside a terminal in the Crepe page, an edit typed at the end, the
"hotexit" and "original" drafts, Ctrl+S keeping every untouched block's exact
source, changes on disk (reload when clean, kept edits when dirty), the page's
renderer killed and reloaded with the unsaved text, pasted PNGs stored in
assets/, the Vditor page saving the same way, lists both pages write back
as they stand, one item of a "- " list edited and saved as that line alone,
and the driver's gates.

    xvfb-run -a python3 Tests/EndToEnd/x11_markdown_check.py [SCREENSHOT-PREFIX]
"""
import json
import os
import signal
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, wait, xdotool  # noqa: E402

NOTES = "* a\n* b\n\nTitle\n=====\n\n__b__\n\nplain last paragraph\n"
UNTOUCHED = "* a\n* b\n\nTitle\n=====\n\n__b__\n\n"
# Lists the page writes back exactly as they stand, so an edit of one item
# leaves the others' lines alone.
LIST_SHAPES = [
    "- one\n- two\n- three",
    "- one\n  - inner\n  - inner two\n- two",
    "1. one\n2. two\n3. three",
    "- [ ] to do\n- [x] done",
    "- one **strong**\n- two `code`",
]
LISTED = "Title\n=====\n\n- one\n- two\n- three\n"


def png_bytes(rgb):
    row = b"\x00" + bytes(rgb) * 4
    raw = row * 4
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tarnwick_window():
    out = xdotool("search", "--onlyvisible", "--class", "tarnwick").split()
    return out[0] if out else None


def drafts(app):
    folder = f"{app.root}/data/tarnwick/markdown-drafts"
    found = {}
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            if name.endswith(".json"):
                try:
                    with open(os.path.join(folder, name)) as f:
                        found[name[:-5]] = json.load(f)
                except (OSError, ValueError):
                    pass
    return found


def draft_text(app, draft_id):
    try:
        with open(f"{app.root}/data/tarnwick/markdown-drafts/{draft_id}.md") as f:
            return f.read()
    except OSError:
        return None


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def shot(prefix, name):
    if prefix:
        subprocess.run(["import", "-window", "root", f"{prefix}-{name}.png"], check=False)
        print(f"screenshot {prefix}-{name}.png")


def renderers(app):
    out = subprocess.run(["pgrep", "-g", str(app.proc.pid), "-f", "--", "--type=renderer"], capture_output=True,
                         text=True)
    return [int(p) for p in out.stdout.split()]


def open_file(app, pane_id, path, page, differs=True):
    reply = app.call("openMarkdown", id=pane_id, path=path)
    check(reply.get("ok") is True, f"openMarkdown opens a pane ({reply})")
    md = reply.get("pane")
    check(wait(lambda: app.call("mdeval", id=md, js="location.pathname").get("result") == f"/editor/{page}"),
          f"the page is {page}")
    if differs:
        check(wait(lambda: "mdpane: roundTrip differs \u2014 splice armed" in app.log(), 60),
              "the page writes the file its own way and the splicer is armed")
    return md


def type_at_end(app, md, window, text):
    app.call("mdeval", id=md, js="(document.querySelector('.ProseMirror, .vditor-wysiwyg pre, "
                                   "[contenteditable=true], textarea') || document.body).focus()")
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+End")
    time.sleep(0.3)  # the caret move reaches the page
    return app.call("mdeval", id=md, js=f"TWEditor.insertText({json.dumps(text)})")


def list_shape_checks(app, md, engine, shapes=LIST_SHAPES):
    reply = app.call("mdeval", id=md, js="TWEditor.normalizeBlocks(%s)" % json.dumps(json.dumps(shapes)))
    try:
        written = [s.rstrip("\n") for s in json.loads(reply.get("result") or "null")]
    except (TypeError, ValueError, AttributeError):
        written = None
    for shape, got in zip(shapes, written or [None] * len(shapes)):
        check(got == shape, f"{engine}: the list {shape!r} is written as it stands ({got!r})")


def type_in_item(app, md, window, item, text):
    """Types `text` at the end of the list's item number `item` (from 0)."""
    app.call("mdeval", id=md, js="var pm = document.querySelector('.ProseMirror'); pm.focus(); "
                                 "var w = document.createTreeWalker(pm.querySelectorAll('li')[%d], "
                                 "NodeFilter.SHOW_TEXT); var last = null; while (w.nextNode()) last = w.currentNode; "
                                 "window.getSelection().collapse(last, last.length); 1" % item)
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.3)  # the caret move reaches the page
    xdotool("type", "--delay", "40", text)


def save_with_ctrl_s(app, window, path, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", "ctrl+s")
    return wait(lambda: text in (read(path) or ""))


def selection_and_attach_checks(app, md):
    """The page sends its selection as markdown (for "Copy as Markdown") and
    its attach button's entries ask the pane to pick; the pick itself is
    held back here so no file dialog opens."""
    app.call("mdeval", id=md, js="window.__posted = []; window.__post = twEditorHost.postMessage.bind(twEditorHost); "
                                 "twEditorHost.postMessage = function (m) { __posted.push(m); "
                                 "if (m.type !== 'pickAttachment') __post(m); }; 1")
    app.call("mdeval", id=md, js="document.querySelector('.ProseMirror').focus(); document.execCommand('selectAll'); 1")
    snap = lambda: json.loads(app.call("mdeval", id=md, js="JSON.stringify(__posted.filter(function (m) { "
                                                           "return m.type === 'selectionSnapshot'; }).slice(-1))")
                              .get("result") or "[]")
    got = wait(lambda: (snap() or [{}])[0].get("md"))
    check(bool(got) and "Title" in got and "plain last paragraph" in got and "- a" in got,
          f"the selection arrives as the page's markdown ({got!r})")
    menu = app.call("mdeval", id=md, js="document.getElementById('tw-attach-menu').innerText").get("result")
    check(menu == "Image…Video…File…", f"the attach button's menu ({menu!r})")
    app.call("mdeval", id=md, js="document.querySelector('#tw-attach-menu div[data-kind=video]')"
                                 ".dispatchEvent(new MouseEvent('mousedown', {bubbles: true})); 1")
    asked = app.call("mdeval", id=md, js="JSON.stringify(__posted.filter(function (m) { "
                                         "return m.type === 'pickAttachment'; }))").get("result")
    check(json.loads(asked or "[]") == [{"type": "pickAttachment", "kind": "video"}], f"a pick asked for ({asked})")
    app.call("mdeval", id=md, js="twEditorHost.postMessage = __post; 1")


def crepe_checks(app, prefix):
    notes = f"{app.root}/home/notes.md"
    with open(notes, "w") as f:
        f.write(NOTES)
    pane = app.first_pane()
    window = wait(tarnwick_window)
    check(window is not None, "a visible window")
    md = open_file(app, pane["id"], notes, "crepe.html")
    list_shape_checks(app, md, "crepe")
    state = app.call("mdstate", id=md)
    check(state.get("path") == os.path.realpath(notes) and state.get("draft") is None and state.get("dirty") is False
          and state.get("title") == "notes.md", f"mdstate of the opened file ({state})")
    selection_and_attach_checks(app, md)

    type_at_end(app, md, window, "zz")
    check(wait(lambda: app.call("mdstate", id=md).get("dirty") is True), "inserting zz makes it dirty")
    check(app.call("mdstate", id=md).get("title") == "notes.md \u2022", "the title ends with a bullet")
    draft = wait(lambda: app.call("mdstate", id=md).get("draft"))
    check(bool(draft), "a draft id once the backup ran")
    check(wait(lambda: drafts(app).get(draft, {}).get("reason") == "hotexit"), "the hotexit draft about a second later")
    originals = [i for i, s in drafts(app).items() if s.get("reason") == "original"]
    check(len(originals) == 1 and draft_text(app, originals[0]) == NOTES, "one original draft holds the file as read")
    shot(prefix, "crepe-dirty")

    check(save_with_ctrl_s(app, window, notes, "zz"), "Ctrl+S writes zz")
    saved = read(notes) or ""
    check(saved.startswith(UNTOUCHED), f"every untouched block keeps its bytes ({saved!r})")
    check(wait(lambda: draft not in drafts(app)), "the hotexit draft is gone after the save")
    check(wait(lambda: app.call("mdstate", id=md).get("dirty") is False), "clean after the save")

    # Behind a clean pane a rewrite reloads; behind a dirty one the edits stay.
    with open(notes, "w") as f:
        f.write("rewritten outside\n")
    check(wait(lambda: "rewritten outside" in app.call("mdstate", id=md).get("content", "")),
          "a rewrite behind the clean pane reloads it")
    type_at_end(app, md, window, "yy")
    check(wait(lambda: "yy" in app.call("mdstate", id=md).get("content", "")), "a second edit")
    with open(notes, "w") as f:
        f.write("rewritten again\n")
    time.sleep(1.0)  # the watch event arrives
    state = app.call("mdstate", id=md)
    check("yy" in state.get("content", "") and state.get("dirty") is True, "behind a dirty pane the edits stay")
    shot(prefix, "crepe-banner")

    # Pasted pictures go to assets/ beside the file.
    for n, colour in enumerate([(255, 0, 0), (0, 0, 255)]):
        png = f"{app.root}/shot{n}.png"
        with open(png, "wb") as f:
            f.write(png_bytes(colour))
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", png], check=False)
        type_at_end(app, md, window, "")
        xdotool("key", "--clearmodifiers", "ctrl+v")
        wait(lambda: len(os.listdir(f"{app.root}/home/assets")) > n if os.path.isdir(f"{app.root}/home/assets")
             else False)
    assets = sorted(os.listdir(f"{app.root}/home/assets")) if os.path.isdir(f"{app.root}/home/assets") else []
    check(len(assets) == 2 and any("-2" in a for a in assets), f"two pasted PNGs, the second under a -2 name ({assets})")
    check(wait(lambda: "](assets/" in app.call("mdstate", id=md).get("content", "")),
          "the picture is linked relative to the document")
    shot(prefix, "crepe-pasted")

    before = renderers(app)
    check(len(before) >= 1, f"the page's renderer runs ({before})")
    for pid in before:
        os.kill(pid, signal.SIGKILL)
    check(wait(lambda: "mdpane: web process died" in app.log()), "the pane hears of the renderer's end")
    check(wait(lambda: "yy" in str(app.call("mdeval", id=md, js="TWEditor.getContent()").get("result")), 20),
          "the reloaded page holds the unsaved text")

    reply = app.call("mdeval", id=md, js="throw new Error('boom')")
    check(reply.get("ok") is True and str(reply.get("result")).startswith("JSERR: "), f"a throwing script ({reply})")
    opened = [app.call("openMarkdown", id=pane["id"]) for _ in range(7)]
    check(all(r.get("ok") for r in opened), "eight markdown panes open")
    ninth = app.call("openMarkdown", id=pane["id"])
    check(ninth.get("error") == "open failed (limit?)", f"a ninth is refused ({ninth})")
    check(app.call("mdstate", id=opened[0]["pane"]).get("path") is None and
          app.call("mdstate", id=opened[0]["pane"]).get("draft"), "a pane without a path is a draft")

    # Eight panes leave each a narrow page: the text keeps a column of words.
    column_js = ("JSON.stringify((() => { const p = document.querySelector('.ProseMirror');"
                 " const s = getComputedStyle(p); return [innerWidth,"
                 " p.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight)]; })())")

    def column():
        reply = app.call("mdeval", id=md, js=column_js).get("result")
        try:
            return json.loads(reply)
        except (TypeError, ValueError):
            return None
    narrow = wait(lambda: (lambda c: c if c and c[0] < 720 else None)(column()))
    check(bool(narrow) and narrow[1] >= min(narrow[0] - 32, 480) - 1,
          f"a narrow page's text column is most of its width ({narrow})")


def list_edit_check(app, prefix):
    """One item of a "- " list edited and saved: the file differs from what
    was read by that line alone."""
    path = f"{app.root}/home/list.md"
    with open(path, "w") as f:
        f.write(LISTED)
    window = wait(tarnwick_window)
    md = open_file(app, app.first_pane()["id"], path, "crepe.html")
    type_in_item(app, md, window, 1, " zz")
    check(wait(lambda: "two zz" in app.call("mdstate", id=md).get("content", "")), "zz typed into the second item")
    shot(prefix, "crepe-list")
    check(save_with_ctrl_s(app, window, path, "zz"), "Ctrl+S writes the edited list")
    saved = read(path)
    check(saved == LISTED.replace("- two\n", "- two zz\n"), f"only the edited item's line changed ({saved!r})")


def vditor_checks(app, prefix):
    notes = f"{app.root}/home/notes.md"
    with open(notes, "w") as f:
        f.write(NOTES)
    pane = app.first_pane()
    window = wait(tarnwick_window)
    md = open_file(app, pane["id"], notes, "editor.html", differs=False)
    time.sleep(2.0)  # the round trip and the normalisation
    # Vditor writes a checked task as "[X]" (docs/limitations.md).
    list_shape_checks(app, md, "vditor", [s for s in LIST_SHAPES if "[x]" not in s] + ["* a\n* b", "+ a\n+ b"])
    type_at_end(app, md, window, "zz")
    check(wait(lambda: app.call("mdstate", id=md).get("dirty") is True), "vditor: inserting zz makes it dirty")
    shot(prefix, "vditor-dirty")
    check(save_with_ctrl_s(app, window, notes, "zz"), "vditor: Ctrl+S writes zz")
    saved = read(notes) or ""
    check(saved.startswith(UNTOUCHED), f"vditor: every untouched block keeps its bytes ({saved!r})")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    prefix = sys.argv[1] if len(sys.argv) > 1 else None

    normal = App.start(second=False)
    try:
        pane = normal.first_pane()
        check(normal.call("mdeval", id=pane["id"], js="1").get("error") == "second instance only",
              "mdeval outside the second instance")
    finally:
        normal.stop(failed=bool(failures))

    app = App.start(second=True)
    try:
        crepe_checks(app, prefix)
    finally:
        app.stop(failed=bool(failures))

    # Its own instance: the one above ends with every markdown pane it may open.
    app = App.start(second=True)
    try:
        list_edit_check(app, prefix)
    finally:
        app.stop(failed=bool(failures))

    root = None
    import tempfile
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\nmarkdownVisualEngine=vditor\n")
    app = App.start(second=True, root=root)
    try:
        vditor_checks(app, prefix)
    finally:
        app.stop(failed=bool(failures))

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
