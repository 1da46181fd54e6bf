#!/usr/bin/env python3
"""The code editor's preview modes under a real X server (run under
`xvfb-run -a`), openbox started here, the native visual editor chosen:
markdown files open in the visual mode (.md and .markdown, not .mdx); typed
visual text stays unsaved until saved, and Source shows the saved text in the
page; Ctrl+Shift+F searches the visual mode with a count, Return and
Shift+Return step, Escape hides the bar; Ctrl+Shift+B hides and shows the
file tree and Ctrl+Shift+S saves from the tree's focus; visual edits that
cannot be saved (the file changed on disk) go to an "emergency" draft when
another tab is chosen; the SVG preview; a terminal pane flipping to its code
editor; a file name clicked in a terminal opening in the editor holding it.
Screenshots when a prefix is given.

    xvfb-run -a python3 Tests/EndToEnd/x11_code_modes_check.py [SCREENSHOT-PREFIX]
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, start_openbox, wait, xdotool  # noqa: E402

SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60"><rect width="120" height="60" fill="red"/></svg>\n'


# The page's text: its editor's lines, or its plain text areas without one.
PAGE_HAS_HI = ("document.body.innerText.indexOf('# Hi') >= 0 || "
               "Array.from(document.querySelectorAll('textarea')).some(t => t.value.indexOf('# Hi') >= 0)")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


def shot(prefix, name):
    if prefix:
        subprocess.run(["import", "-window", "root", f"{prefix}-{name}.png"], check=False)
        print(f"screenshot {prefix}-{name}.png")


def drafts(app):
    folder = f"{app.root}/data/tarnwick/markdown-drafts"
    found = []
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            if name.endswith(".json"):
                try:
                    with open(os.path.join(folder, name)) as f:
                        found.append((name[:-5], json.load(f)))
                except (OSError, ValueError):
                    pass
    return found


def keys(app, *sequence):
    window = xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)).split()
    if window:
        xdotool("windowactivate", "--sync", window[0])
    for k in sequence:
        xdotool("key", "--clearmodifiers", k)


def main(prefix):
    wm = start_openbox()
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\nmarkdownVisualEngine=native\n")
    app = App.start(second=True, root=root, extra_env={"SHELL": "/bin/bash"})
    try:
        proj = os.path.realpath(f"{root}/proj")
        write(f"{proj}/notes.md", "alpha one\nalpha two\nalpha three\n")
        write(f"{proj}/guide.markdown", "guide\n")
        write(f"{proj}/page.mdx", "mdx\n")
        write(f"{proj}/pic.svg", SVG)
        write(f"{proj}/PIC2.SVG", SVG)
        write(f"{proj}/bad.svg", "<svg")
        write(f"{proj}/src/long.py", "".join(f"line{i} = {i}\n" for i in range(1, 40)))
        terminal = app.first_pane()["id"]
        opened = app.call("openCode", id=terminal, root=proj)
        check(opened.get("ok") is True, f"openCode ({opened})")
        pane = opened["pane"]
        state = lambda: app.call("codestate", id=pane)  # noqa: E731
        modes = lambda **f: app.call("codemodes", id=pane, **f)  # noqa: E731

        # Which files open in the visual mode.
        for name, visual in (("notes.md", True), ("guide.markdown", True), ("page.mdx", False)):
            app.call("codeopen", id=pane, path=f"{proj}/{name}")
            check(wait(lambda: state().get("active") == f"{proj}/{name}"), f"{name} active")
            check(wait(lambda: state().get("mdWysiwyg") is visual), f"{name}: visual mode {visual}")
        check(modes().get("modeBar") == 0, "no mode bar for .mdx")

        # Typing in the native editor, then saving.
        app.call("codeopen", id=pane, path=f"{proj}/notes.md")
        check(wait(lambda: state().get("mdWysiwyg") is True), "notes.md back in visual mode")
        m = modes()
        check(m.get("modeBar") == 38 and m.get("segment") == 1 and m.get("searchEnabled") is True,
              f"the mode bar shows Visual ({m})")
        typed = app.call("codetype", id=pane, text="# Hi ")
        check(typed.get("inserted") is True and typed.get("dirty") is True, f"codetype inserts ({typed})")
        check(read(f"{proj}/notes.md") == "alpha one\nalpha two\nalpha three\n", "the file is unchanged")
        saved = app.call("codetype", id=pane, save=True)
        check(saved.get("dirty") is False, f"saved ({saved})")
        check(read(f"{proj}/notes.md").startswith("# Hi alpha one"), "the file holds the typed text")
        shot(prefix, "visual")

        # Search with the keyboard.
        keys(app, "ctrl+shift+f")
        check(wait(lambda: modes().get("searchBar") == 38), "Ctrl+Shift+F shows the search bar")
        xdotool("type", "--delay", "40", "alpha")
        check(wait(lambda: modes().get("count") == "1 of 3"), f"three matches ({modes().get('count')})")
        keys(app, "Return")
        check(wait(lambda: modes().get("count") == "2 of 3"), "Return steps forward")
        keys(app, "shift+Return")
        check(wait(lambda: modes().get("count") == "1 of 3"), "Shift+Return steps back")
        shot(prefix, "search")
        keys(app, "Escape")
        check(wait(lambda: modes().get("searchBar") == 0), "Escape hides the bar")
        check(wait(lambda: modes().get("visualFocused") is True), "and the visual editor has the focus again")

        # The file tree toggle inside the pane, and save from the tree's focus.
        keys(app, "ctrl+shift+b")
        check(wait(lambda: app.call("codeframes", id=pane).get("sidebar") == 0), "Ctrl+Shift+B hides the tree")
        keys(app, "ctrl+shift+b")
        check(wait(lambda: app.call("codeframes", id=pane).get("sidebar", 0) > 0), "and shows it again")
        app.call("codetype", id=pane, text="more ")
        app.call("codetreeselect", id=pane, path=f"{proj}/guide.markdown")
        keys(app, "ctrl+shift+s")
        check(wait(lambda: "more " in read(f"{proj}/notes.md")), "Ctrl+Shift+S saves from the tree")

        # Source shows the saved text in the page.
        modes(segment=0)
        check(wait(lambda: state().get("mdWysiwyg") is False), "Source leaves the visual mode")
        check(wait(lambda: app.call("codeeval", id=pane, js=PAGE_HAS_HI,
                                    timeout=15).get("result") is True, 30), "the page shows the saved text")
        shot(prefix, "source")
        modes(segment=1)
        check(wait(lambda: state().get("mdWysiwyg") is True), "Visual enters again")

        # Unsavable visual edits, then another tab: an emergency draft.
        app.call("codetype", id=pane, text="kept ")
        write(f"{proj}/notes.md", "changed elsewhere\n")
        app.call("codeopen", id=pane, path=f"{proj}/page.mdx")
        check(wait(lambda: state().get("active") == f"{proj}/page.mdx"), "the other file shows")
        found = [d for _, d in drafts(app) if d.get("originalPath") == f"{proj}/notes.md"]
        check(any(d.get("reason") == "emergency" for d in found), f"an emergency draft ({found})")

        # SVG preview.
        for name, image in (("pic.svg", True), ("PIC2.SVG", True), ("bad.svg", False)):
            app.call("codeopen", id=pane, path=f"{proj}/{name}")
            check(wait(lambda: state().get("active") == f"{proj}/{name}"), f"{name} active")
            m = modes(svg=True)
            check(m.get("svgPreview") is True and (m.get("image") is not None) == image,
                  f"{name}: preview, image {image} ({m})")
            if name == "pic.svg":
                shot(prefix, "svg")
        app.call("codeopen", id=pane, path=f"{proj}/page.mdx")
        check(wait(lambda: modes().get("svgPreview") is False), "another tab returns to the page")

        # A file clicked in a terminal opens in the editor that holds it.
        clicked = app.call("codeclick", id=terminal, path=f"{proj}/src/long.py", line=12)
        check(clicked.get("handled") is True, f"codeclick handled ({clicked})")
        check(wait(lambda: state().get("active") == f"{proj}/src/long.py"), "the editor shows it active")

        # A terminal pane flips to its code editor and back.
        flipped = app.call("codeflip", id=terminal)
        check(flipped.get("flipped") is True and flipped.get("terminalHidden") is True, f"codeflip ({flipped})")
        check(flipped.get("root") is not None, f"the flip editor has a root ({flipped.get('root')})")
        back = app.call("codeflip", id=terminal, on=False)
        check(back.get("flipped") is False and back.get("terminalHidden") is False, f"flipped back ({back})")
    finally:
        app.stop(failed=bool(failures))
        wm.kill()
        wm.wait()
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else None))
