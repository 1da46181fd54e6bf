#!/usr/bin/env python3
"""Paste, drop, copy and right-click in a zsh pane under a real X server with a
window manager (openbox is started here); xclip fills and reads the
CLIPBOARD, xdotool types and clicks.

- Ctrl+Shift+V with two lines (line feed, or a carriage return alone) opens
  the question as a window of its own; Escape types nothing; Return sends one
  bracketed paste (read back through `cat -v`); "confirmPaste" off, or one
  line, pastes without asking;
- files dropped on the view (the view's drop step: no scripted XDND source)
  become quoted paths; a name holding a line feed types nothing;
- "terminalInput" "down", "drag", "up": the selection lands on the CLIPBOARD
  at "up" and only then; Ctrl+Shift+A writes once, even pressed twice;
  "autoCopy" off writes nothing; a selection equal to the clipboard is not
  written again;
- a right click: Preview, Open and Open in Markdown Pane for a listed
  notes.md; a 25-letter word's Look Up title cut at 24; "Run … Again" of a
  31-character command cut at 30, choosing it types the command without
  Return; with mouse reporting on the hint follows Select All; a rebound
  Split Right shows its new chord.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_paste_menu_check.py [OUTDIR]
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App, agent_root  # noqa: E402
from x11check import Clipboard, check, failures, pointer_at, start_openbox, wait, xdotool  # noqa: E402

# Ctrl+Alt+J for Split Right, as the keyboard settings would store it.
REBOUND = '[keyBindings]\nsplitRight%3A="{\\"key\\":\\"j\\",\\"mods\\":786432,\\"v\\":1}"\n'
WORD = "abcdefghijklmnopqrstuvwxy"  # 25 letters
LONG_COMMAND = "echo 12345678901234567890123456"  # 31 characters
CTRL_U = {"chars": "u", "mods": 1 << 18}
RETURN = {"code": 36}


def shot(out, name):
    if out:
        subprocess.run(["import", "-window", "root", os.path.join(out, name)], check=False, timeout=20)


def find(lines, needle):
    for row, line in enumerate(lines):
        at = line.find(needle)
        if at >= 0:
            return row, at
    return None


class Pane:
    def __init__(self, app, pane):
        self.app, self.id = app, pane

    def lines(self):
        return self.app.call("screen", id=self.id)["lines"]

    def run(self, command, done):
        self.app.call("type", id=self.id, text=command + "\r")
        return self.app.wait_screen(self.id, done, what=repr(command))

    def prompt_line(self, raw=False):
        """The input at the last prompt (the shell blanks erased input with
        spaces: those are dropped unless `raw`)."""
        prompts = [line for line in self.lines() if line.startswith("tw$")]
        line = prompts[-1][4:] if prompts else None
        return line if raw or line is None else line.rstrip()

    def clear(self):
        # As keys, so the view's line mirror sees the line cleared.
        self.app.call("sendkeys", id=self.id, keys=[CTRL_U] + [{"chars": c} for c in "clear"] + [RETURN])
        self.app.wait_screen(self.id, lambda ls: len(ls) == 1 and ls[0].startswith("tw$"), what="a clear screen")

    def pointer(self, action, col, row):
        return self.app.call("terminalInput", id=self.id, action=action, col=col, row=row)

    def select(self, row, first, end):
        """Selects the cells first..end-1 (the pointer stops at end's centre)."""
        self.pointer("down", first, row)
        self.pointer("drag", end, row)
        self.pointer("up", end, row)


def written(app):
    return [line.split("autocopy: ", 1)[1] for line in app.log().splitlines() if "autocopy: wrote " in line]


def writes(app):
    return len(written(app))


def dialog(app):
    return app.call("dialog")


def paste_question(app, pane, clip, root, windows):
    """The question over `cat -v` with bracketed paste on; echo off, so the
    file holds what the program read."""
    out = f"{root}/catv.txt"
    pane.clear()
    pane.app.call("type", id=pane.id, text=f"printf '\\e[?2004h'; stty -echo; cat -v > {out}; stty echo\r")
    read = lambda: open(out).read() if os.path.exists(out) else None
    check(wait(lambda: read() == ""), "cat -v reads the pane")
    expected = ""

    def step(text, after, answer, want, what):
        nonlocal expected
        clip.put(text)
        xdotool("key", "ctrl+shift+v")
        if answer:
            asked = wait(lambda: dialog(app).get("open"))
            lines = text.replace("\r\n", "\n").replace("\r", "\n").count("\n") + 1
            check(asked and dialog(app).get("text") == f"Paste {lines} lines of text?", f"{what}: asked ({dialog(app)})")
            check(len(windows()) > 1, f"{what}: the question is a window of its own")
            xdotool("key", answer)
            check(wait(lambda: not dialog(app).get("open")), f"{what}: {answer} closes it")
        # The marker typed next lands after whatever the paste sent.
        pane.app.call("type", id=pane.id, text=after + "\r")
        expected += want + after + "\n"
        check(wait(lambda: read() == expected), f"{what}: the program read {want!r} ({read()!r})")

    step("echo a\necho b", "1", "Escape", "", "line feeds, Escape")
    step("echo a\necho b", "2", "Return", "^[[200~echo a\necho b^[[201~", "line feeds, Return")
    check(read().count("^[[200~") == 1, "one bracketed paste")
    step("echo a\recho b", "3", "Escape", "", "a carriage return alone")
    app.call("settingBool", key="confirmPaste", value=False)
    step("echo c\necho d", "4", None, "^[[200~echo c\necho d^[[201~", "confirmPaste off")
    app.call("settingBool", key="confirmPaste", value=True)
    step("echo one", "5", None, "^[[200~echo one^[[201~", "one line")
    check(not dialog(app).get("open"), "no question without line breaks or with confirmPaste off")
    pane.app.call("type", id=pane.id, text="\x04")
    pane.app.wait_screen(pane.id, lambda ls: ls and ls[-1].startswith("tw$"), what="the prompt after cat")


def drops(app, pane, root):
    pane.clear()
    for name in ("a.txt", "b c.txt"):
        open(f"{root}/{name}", "w").close()
    reply = app.call("terminalInput", id=pane.id, action="drop", paths=[f"{root}/a.txt", f"{root}/b c.txt"])
    want = f"'{root}/a.txt' '{root}/b c.txt'"
    check(reply.get("dropped") and wait(lambda: pane.prompt_line(raw=True) == want),
          f"two dropped files are typed quoted, no trailing space ({pane.prompt_line(raw=True)!r})")
    app.call("type", id=pane.id, text="\x15")
    wait(lambda: pane.prompt_line() == "")
    reply = app.call("terminalInput", id=pane.id, action="drop", paths=[f"{root}/line\nfeed.txt"])
    check(reply.get("dropped") is False and wait(lambda: "drop: refused a path holding a control character" in app.log()),
          f"a name with a line feed is refused ({reply})")
    check(pane.prompt_line() == "", f"and types nothing ({pane.prompt_line()!r})")


def auto_copy(app, pane, clip):
    pane.clear()
    lines = pane.run("echo alpha beta", lambda ls: any(l == "alpha beta" for l in ls))
    row = next(i for i, l in enumerate(lines) if l == "alpha beta")

    clip.put("old text")
    before = writes(app)
    pane.pointer("down", 0, row)
    pane.pointer("drag", 10, row)
    check(clip.text() == "old text" and writes(app) == before, "before up the clipboard holds the old text")
    pane.pointer("up", 10, row)
    check(wait(lambda: clip.text() == "alpha beta"), f"at up it holds the selection ({clip.text()!r})")
    check(writes(app) == before + 1, "written once")

    # Ctrl+Shift+A: written after the debounce; twice in a row, once.
    clip.put("old text")
    pane.pointer("down", 0, row)  # a click: no selection, a new gesture
    pane.pointer("up", 0, row)
    before = writes(app)
    xdotool("key", "ctrl+shift+a", "ctrl+shift+a")
    check(wait(lambda: "alpha beta" in clip.text()), f"Ctrl+Shift+A writes the screen ({clip.text()!r})")
    pane.select(row, 0, 5)
    check(wait(lambda: clip.text() == "alpha"), f"a later selection is written at once ({clip.text()!r})")
    check(writes(app) == before + 2, f"Ctrl+Shift+A twice wrote once ({written(app)[-3:]})")

    app.call("settingBool", key="autoCopy", value=False)
    clip.put("old text")
    before = writes(app)
    pane.select(row, 6, 10)
    check(clip.text() == "old text" and writes(app) == before, "autoCopy off writes nothing")
    app.call("settingBool", key="autoCopy", value=True)

    clip.put("alpha beta")
    before = writes(app)
    pane.select(row, 0, 10)
    check(writes(app) == before and clip.proc.poll() is None,
          f"a selection equal to the clipboard is left alone ({written(app)[before:]}, {clip.proc.poll()})")
    pane.pointer("down", 0, row)
    pane.pointer("up", 0, row)


def menu_at(app, pane, window, col, row):
    """Right-clicks a cell; the open menu's items."""
    geometry = app.call("wide", id=pane.id)
    vx, vy, _, _ = geometry["view"]
    cw, ch = geometry["cell"]
    xdotool("windowactivate", "--sync", window())
    pointer_at(vx + (col + 0.5) * cw, vy + (row + 0.5) * ch)
    xdotool("click", "3")
    menu = wait(lambda: app.call("popupMenu"))
    return menu.get("items", []) if menu.get("open") else []


def close_menu(app):
    xdotool("key", "Escape")
    wait(lambda: not app.call("popupMenu").get("open"))


def named(items, name):
    return next((i for i in items if i["name"] == name), None)


def context_menu(app, pane, root, window, out):
    proj = f"{root}/proj"
    os.makedirs(proj, exist_ok=True)
    open(f"{proj}/notes.md", "w").write("# notes\n")
    pane.clear()
    lines = pane.run(f"cd {proj} && ls", lambda ls: any("notes.md" in l for l in ls))
    # The view learns the shell's folder a moment after its output.
    wait(lambda: any(p["id"] == pane.id and p["cwd"] == proj for p in app.call("panes")["panes"]))
    row, col = find(lines, "notes.md")
    items = menu_at(app, pane, window, col + 2, row)
    titles = [i["text"] for i in items]
    for want in ("Preview “notes.md”", "Open “notes.md”", "Open “notes.md” in Markdown Pane"):
        check(want in titles, f"the menu over notes.md holds {want} ({titles})")
    split = named(items, "splitRight:")
    check(split and split["shortcut"] == "Ctrl+Alt+J", f"the rebound Split Right shows Ctrl+Alt+J ({split})")
    shot(out, "menu-notes.png")
    close_menu(app)

    pane.clear()
    lines = pane.run(f"echo {WORD}", lambda ls: any(l == WORD for l in ls))
    row = next(i for i, l in enumerate(lines) if l == WORD)
    look = named(menu_at(app, pane, window, 3, row), "lookUpFromMenu:")
    check(look and look["text"] == f"Look Up “{WORD[:24]}…”", f"the Look Up title is cut at 24 ({look})")
    close_menu(app)

    pane.clear()
    output = LONG_COMMAND.split()[1]
    # Typed as keys: the view records the command a prompt mark names.
    app.call("sendkeys", id=pane.id, keys=[{"chars": c} for c in LONG_COMMAND] + [{"code": 36}], timeout=30)
    lines = app.wait_screen(pane.id, lambda ls: any(l == output for l in ls) and ls[-1].startswith("tw$"),
                            what="the long command's output")
    row = next(i for i, l in enumerate(lines) if l == output)
    rerun = named(menu_at(app, pane, window, 3, row), "rerunCommandFromMenu:")
    check(rerun and rerun["text"] == f"Run “{LONG_COMMAND[:30]}…” Again" and rerun["enabled"],
          f"Run Again is cut at 30 ({rerun}, {app.call('gutter', id=pane.id)})")
    if not rerun:
        close_menu(app)
    else:
        x, y, w, h = rerun["rect"]
        pointer_at(x + w // 2, y + h // 2)
        xdotool("click", "1")
        check(wait(lambda: pane.prompt_line() == LONG_COMMAND), f"choosing it types the command ({pane.prompt_line()!r})")
        # A key typed now joins that line: no Return was sent.
        app.call("type", id=pane.id, text="7")
        check(wait(lambda: pane.prompt_line() == LONG_COMMAND + "7"), "without Return")
        app.call("type", id=pane.id, text="\x15")

    pane.clear()
    pane.pointer("down", 0, 0)  # no selection
    pane.pointer("up", 0, 0)
    pane.run("printf '\\e[?1000h'", lambda ls: len(ls) >= 2 and ls[-1].startswith("tw$"))
    items = [i for i in menu_at(app, pane, window, 3, 3)]
    names = [i["name"] for i in items]
    at = names.index("selectAll:") if "selectAll:" in names else -1
    hint = items[at + 1] if 0 <= at < len(items) - 1 else None
    check(hint and hint["name"] == "mouseCapturedHint" and not hint["enabled"],
          f"with mouse reporting the disabled hint follows Select All ({names})")
    close_menu(app)
    app.call("type", id=pane.id, text="\x15printf '\\e[?1000l'\r")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else None
    wm = start_openbox()
    root = agent_root({})
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write(REBOUND)
    app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh"})
    clip = Clipboard()
    try:
        pane = Pane(app, app.first_pane()["id"])
        app.wait_screen(pane.id, lambda ls: ls and ls[-1].startswith("tw$"), what="the prompt")

        def windows():
            return xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)).split()

        check(bool(wait(windows)), "the window shows")
        main_window = windows()[0]
        xdotool("windowactivate", "--sync", main_window)
        paste_question(app, pane, clip, root, windows)
        drops(app, pane, root)
        auto_copy(app, pane, clip)
        context_menu(app, pane, root, lambda: main_window, out)
    finally:
        clip.stop()
        app.stop(failed=bool(failures))
        wm.kill()
        wm.wait()
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
