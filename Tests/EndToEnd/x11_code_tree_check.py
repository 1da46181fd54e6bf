#!/usr/bin/env python3
"""The code editor's file tree under a real X server (run under `xvfb-run -a`)
with openbox as the window manager (started here): F2 on a folder holding
two open files, a new name typed and Return: both
documents follow with their drafts rewritten ("rename"); a clash typed keeps
the field open with its error; Ctrl+Shift+Backspace and the confirmation
trash an open clean file (its tab closes) and an edited one (it stays with an
"emergency" draft and the banner); a file made by `touch` appears within a
second; search results. Screenshots when a prefix is given.

    xvfb-run -a python3 Tests/EndToEnd/x11_code_tree_check.py [SCREENSHOT-PREFIX]

The window is looked up again before each use: the application may replace
its native window (a web view joining a raster window does). Keys for the
trash question go to the question itself once it has the focus: on a bare X
server nothing hands the focus of a blocked window on to its dialog.
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, start_openbox, wait, xdotool  # noqa: E402


def app_windows(app):
    return xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)).split()


def main_window(app):
    """The visible window of the app with the largest area."""
    def area(w):
        geometry = dict(l.strip().split(": ", 1) for l in xdotool("getwindowgeometry", w).splitlines()[1:])
        width, height = geometry.get("Geometry", "0x0").split("x")
        return int(width) * int(height)
    found = app_windows(app)
    return max(found, key=area) if found else None


def focused():
    return xdotool("getwindowfocus")


def shot(prefix, name):
    if prefix:
        subprocess.run(["import", "-window", "root", f"{prefix}-{name}.png"], check=False)
        print(f"screenshot {prefix}-{name}.png")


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


def drafts_of(app, path, reason=None):
    """The drafts kept for path; with reason, the one draft only once it has that reason (it is rewritten)."""
    kept = [d for d in drafts(app).values() if d.get("originalPath") == path]
    if reason is None:
        return kept
    return kept if len(kept) == 1 and kept[0].get("reason") == reason else []


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def names(tree):
    return [r["name"] for r in tree.get("rows", [])]


def keys(app, *sequence):
    xdotool("windowactivate", "--sync", main_window(app))
    for k in sequence:
        xdotool("key", "--clearmodifiers", k)


def type_text(app, text):
    xdotool("windowactivate", "--sync", main_window(app))
    xdotool("type", "--delay", "40", text)


def main(prefix):
    wm = start_openbox()
    app = App.start()
    try:
        root = os.path.realpath(f"{app.root}/home/proj")
        write(f"{root}/lib/a.py", "a = 1\n")
        write(f"{root}/lib/b.py", "b = 1\n")
        write(f"{root}/clean.txt", "clean\n")
        write(f"{root}/edited.txt", "edited\n")
        write(f"{root}/notes/readme.md", "r\n")
        os.makedirs(f"{root}/.git")
        check(wait(lambda: main_window(app)) is not None, "a visible window")
        terminal = app.first_pane()["id"]
        opened = app.call("openCode", id=terminal, root=root)
        check(opened.get("ok") is True, f"openCode ({opened})")
        pane = opened["pane"]
        tree = lambda: app.call("codetree", id=pane)  # noqa: E731
        state = lambda: app.call("codestate", id=pane)  # noqa: E731
        check(wait(lambda: names(tree())[:3] == ["lib", "notes", "clean.txt"]),
              f"the tree lists folders first, .git hidden ({names(tree())})")

        # Two open files in lib, one edited and backed up as a draft.
        for name in ("a.py", "b.py"):
            app.call("codeopen", id=pane, path=f"{root}/lib/{name}")
        check(wait(lambda: len(state().get("open", [])) == 2), "both files open")
        check(wait(lambda: app.call("codeeval", id=pane, js="window.TWEditor ? window.TWEditor.perf().docs : 0",
                                    timeout=15).get("result") == 2, 60), "the page holds both")
        app.call("codeeval", id=pane, js="window.TWEditor.typeText('# typed\\n'), true", timeout=15)
        check(wait(lambda: state().get("dirty") is True), "b.py has edits")
        check(wait(lambda: f"{root}/lib/b.py" in state().get("drafts", {}), 20), "b.py has a backup draft")
        shot(prefix, "tree")

        # F2 on lib, a clash first (the field stays, red, with its error), then a new name.
        check(app.call("codetreeselect", id=pane, path=f"{root}/lib").get("ok") is True, "lib selected")
        keys(app, "F2")
        check(wait(lambda: tree().get("editing") is True), "F2 opens the edit field")
        keys(app, "ctrl+a")
        type_text(app, "notes")
        keys(app, "Return")
        check(wait(lambda: tree().get("editError") == "An item with this name already exists"),
              f"a clash keeps the field with its error ({tree().get('editError')})")
        check(tree().get("editing") is True and os.path.isdir(f"{root}/lib"), "nothing moved")
        shot(prefix, "edit-error")
        keys(app, "ctrl+a")
        type_text(app, "src")
        keys(app, "Return")
        check(wait(lambda: tree().get("editing") is False), "Return commits")
        check(os.path.isdir(f"{root}/src") and not os.path.exists(f"{root}/lib"), "the folder was renamed")
        s = state()
        check(sorted(s.get("open", [])) == [f"{root}/src/a.py", f"{root}/src/b.py"],
              f"both documents follow the rename ({s.get('open')})")
        renamed = wait(lambda: drafts_of(app, f"{root}/src/b.py", "rename"))
        check(renamed, f"b.py's draft rewritten ({drafts_of(app, f'{root}/src/b.py')})")

        # Trash: an open clean file closes; an edited one stays as an orphan.
        for name in ("clean.txt", "edited.txt"):
            app.call("codeopen", id=pane, path=f"{root}/{name}")
        check(wait(lambda: len(state().get("open", [])) == 4), "four files open")
        app.call("codeeval", id=pane, js="window.TWEditor && window.TWEditor.typeText('more\\n'), true", timeout=15)
        check(wait(lambda: state().get("dirty") is True), "edited.txt has edits")
        for name in ("clean.txt", "edited.txt"):
            check(app.call("codetreeselect", id=pane, path=f"{root}/{name}").get("ok") is True, f"{name} selected")
            before = set(app_windows(app))
            keys(app, "ctrl+shift+BackSpace")
            question = wait(lambda: (lambda f: f if f in set(app_windows(app)) - before else None)(focused()))
            check(question is not None, f"the question about {name} has the focus")
            shot(prefix, f"trash-confirm-{name}")
            xdotool("key", "--clearmodifiers", "Return")  # the default button moves it
            check(wait(lambda: not os.path.exists(f"{root}/{name}")), f"{name} went to the Trash")
            check(os.path.exists(f"{app.root}/data/Trash/info/{name}.trashinfo"), f"{name} has its .trashinfo")
        s = state()
        check(f"{root}/clean.txt" not in s.get("open", []), "the clean file's tab closed")
        check(f"{root}/edited.txt" in s.get("open", []), "the edited file stays open")
        check(s.get("banner") == "The file was moved to the Trash \u2014 unsaved content remains in this tab",
              f"the banner ({s.get('banner')})")
        emergency = wait(lambda: drafts_of(app, f"{root}/edited.txt", "emergency"))
        check(emergency, f"an emergency draft ({drafts_of(app, f'{root}/edited.txt')})")

        # A file made by another program appears within a second.
        subprocess.run(["touch", f"{root}/touched.txt"], check=True)
        started = time.monotonic()
        check(wait(lambda: "touched.txt" in names(tree()), 5) and time.monotonic() - started < 1.5,
              f"touched.txt appears ({time.monotonic() - started:.2f} s)")

        # Search.
        app.call("codeeval", id=pane, js="true")
        frame = tree()["frame"]
        xdotool("mousemove", str(frame["x"] + 40), str(frame["y"] + 20))
        xdotool("click", "1")
        type_text(app, "read")
        check(wait(lambda: tree().get("searching") is True and names(tree()) == ["readme.md"]),
              f"search finds readme.md ({names(tree())})")
        shot(prefix, "search")
        keys(app, "Escape")
        check(wait(lambda: tree().get("searching") is False), "Escape returns to the tree")
    finally:
        app.stop(failed=bool(failures))
        wm.kill()
        wm.wait()
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else None))
