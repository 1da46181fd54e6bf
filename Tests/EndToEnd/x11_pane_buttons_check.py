#!/usr/bin/env python3
"""A pane's floating buttons, header buttons, the Shell menu's pane openers
and the preview chip under a real X server with a window manager (openbox is
started here); buttons and chips are found through "paneButtons" and clicked
with xdotool.

- a bash pane in a git repository: git, wide and code 8 points apart under
  the header, no tree button; a fake `claude` brings the tree button in above
  them; tapping it opens an agent tree pane (button active), tapping again
  closes it;
- the code flip ("codeFlip"): terminal hidden, terminal icon, "Back to
  terminal", tree/git/wide hidden, the saved layout's leaf flipped; back; the
  code button opens a code editor pane on the pane's folder; an .SVG document
  in the flip editor shows the SVG button;
- maximize zooms (minimize icon, "Restore pane size (Ctrl+Shift+Enter)") and
  restores; the close button asks as Ctrl+Shift+W does;
- Ctrl+Shift+Alt+B opens a browser pane with its address field focused, and
  nothing with "builtinBrowser" off; Ctrl+Shift+Alt+M a markdown pane;
  Ctrl+Shift+Alt+E a code editor pane on a typed folder, nothing on Cancel;
- `python3 -m http.server`: the chip "▶ :PORT"; a click opens one browser
  pane at http://localhost:PORT/ and logs it, a second click opens nothing;
  with broadcast on it sits 6 points left of the broadcast chip; two ports
  give a menu, and a browser pane at 127.0.0.1 on the chosen port is reused;
- with four code editors open, another pane's flip is refused.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_pane_buttons_check.py [OUTDIR]
"""
import os
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App, agent_root  # noqa: E402
from x11check import check, failures, pointer_at, start_openbox, wait, xdotool  # noqa: E402

# Waits for "q" with the terminal left as it found it.
FAKE_CLAUDE = "#!/bin/sh\necho claude ready\nwhile read line; do [ \"$line\" = q ] && break; done\n"


# Two local web servers in one process (one foreground job).
SERVE_TWO_SOURCE = """import http.server, sys, threading
servers = [http.server.ThreadingHTTPServer(("127.0.0.1", int(p)), http.server.SimpleHTTPRequestHandler)
           for p in sys.argv[1:]]
for s in servers[1:]:
    threading.Thread(target=s.serve_forever, daemon=True).start()
servers[0].serve_forever()
"""
SERVE_TWO = None


def shot(out, name):
    if out:
        subprocess.run(["import", "-window", "root", os.path.join(out, name)], check=False, timeout=20)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Window:
    def __init__(self, app, pane):
        self.app, self.pane = app, pane

    def buttons(self, pane=None):
        return self.app.call("paneButtons", id=pane or self.pane)

    def click(self, frame):
        x, y, w, h = frame
        pointer_at(x + w // 2, y + h // 2)
        xdotool("click", "1")

    def tap(self, name, pane=None):
        self.click(self.buttons(pane)["buttons"][name]["frame"])

    def panes(self):
        """Every pane of the window by kind: terminal, browser, markdown, code, other."""
        win = self.app.call("windows")["windows"][0]
        out = []
        for p in [p for tab in win["tabs"] for p in tab["panes"]]:
            kind = "terminal" if p["tty"] else "other"
            if kind == "other":
                for name, cmd in (("browser", "browserState"), ("code", "codestate"), ("markdown", "mdstate")):
                    if self.app.call(cmd, id=p["id"]).get("ok"):
                        kind = name
                        break
            out.append((p["id"], kind))
        return out

    def count(self, kind):
        return sum(1 for _, k in self.panes() if k == kind)

    def keys(self, window_id, chord):
        xdotool("windowactivate", "--sync", window_id)
        xdotool("key", chord)


def column(app, w, root):
    """The floating column, with and without an agent, and the tree button."""
    state = w.buttons()
    b = state["buttons"]
    header_bottom = state["header"][1] + state["header"][3]
    shown = [n for n in ("tree", "git", "wide", "code") if b[n]["shown"]]
    check(shown == ["git", "wide", "code"], f"a repository pane without agent shows git, wide, code ({shown})")
    tops = [b[n]["frame"][1] for n in shown]
    gaps = [tops[0] - header_bottom] + [tops[i + 1] - tops[i] - b[shown[i]]["frame"][3] for i in range(len(tops) - 1)]
    check(gaps == [8, 8, 8], f"8 points under the header and between them ({gaps})")

    app.call("type", id=w.pane, text=f"PATH={root}/bin:$PATH claude\r")
    app.wait_screen(w.pane, lambda ls: any("claude ready" in l for l in ls), what="the fake claude")
    check(wait(lambda: w.buttons()["buttons"]["tree"]["shown"]), "claude brings the tree button")
    state = w.buttons()
    b = state["buttons"]
    tops = [b[n]["frame"][1] for n in ("tree", "git", "wide", "code")]
    check(tops[0] == header_bottom + 8 and all(tops[i + 1] - tops[i] == 34 for i in range(3)),
          f"the tree button sits above the others, no gaps ({tops})")
    before = len(w.panes())
    w.tap("tree")
    check(wait(lambda: len(w.panes()) == before + 1), "tapping it opens the agent tree pane beside it")
    check(wait(lambda: w.buttons()["buttons"]["tree"]["active"]), "and shows the button active")
    w.tap("tree")
    check(wait(lambda: len(w.panes()) == before), "tapping again closes it")
    check(not w.buttons()["buttons"]["tree"]["active"], "and the button is no longer active")
    app.call("type", id=w.pane, text="q\r")
    check(wait(lambda: not w.buttons()["buttons"]["tree"]["shown"]), "the tree button leaves with claude")


def flip(app, w, proj):
    app.call("codeFlip", id=w.pane, on=True)
    state = wait(lambda: (lambda s: s if s["codeFlipped"] and s["terminalHidden"] else None)(w.buttons()))
    check(bool(state), "the flip hides the terminal")
    if state:
        b = state["buttons"]
        check(b["code"]["icon"] == "terminal" and b["code"]["tooltip"] == "Back to terminal",
              f"the code button turns into the way back ({b['code']})")
        hidden = [n for n in ("tree", "git", "wide") if b[n]["shown"]]
        check(not hidden, f"tree, git and wide hide ({hidden})")
        check(state["flipRoot"] == proj, f"on the pane's folder ({state['flipRoot']})")
    saved = str(app.call("saveState"))
    check("'codeFlip': True" in saved, "the saved layout records the flip")
    w.tap("code")
    check(wait(lambda: not w.buttons()["terminalHidden"]), "tapping the code button flips back")
    check(w.buttons()["buttons"]["code"]["icon"] == "code", "with the code icon again")
    check("'codeFlip': True" not in str(app.call("saveState")), "and the layout no longer shows it flipped")
    w.tap("code")
    check(wait(lambda: w.count("code") == 1), "the code button opens a code editor pane on the folder")

    with open(f"{proj}/pic.SVG", "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>\n')
    app.call("codeFlip", id=w.pane, on=True, open=f"{proj}/pic.SVG")
    check(wait(lambda: w.buttons()["buttons"]["svg"]["shown"]), "an .SVG document shows the SVG button")
    app.call("codeFlip", id=w.pane, on=False)
    check(wait(lambda: not w.buttons()["buttons"]["svg"]["shown"]), "and it hides with the terminal back")


def flip_limit(app, w, proj):
    """Four code editors open (the first pane's hidden flip editor counts):
    another pane's flip is refused."""
    for i in range(4):
        os.makedirs(f"{proj}/more{i}", exist_ok=True)
        if "error" in app.call("openCode", id=w.pane, root=f"{proj}/more{i}"):
            break
    check(w.count("code") == 3, f"three code editor panes and the hidden flip editor are open ({w.panes()})")
    other = app.call("split", id=w.pane)["id"]
    app.call("codeFlip", id=other, on=True)
    check(wait(lambda: f"codeflip: refused (limit) {other}" in app.log()), "another pane's flip is refused and logged")
    check(not w.buttons(other)["codeFlipped"], "and that pane stays a terminal")


def zoom_and_close(app, w, window_id):
    other = app.call("split", id=w.pane)["id"]
    wait(lambda: app.call("zoom", id=w.pane)["panes"] >= 2)
    w.tap("maximize")
    check(wait(lambda: app.call("zoom", id=w.pane)["zoomed"]), "maximize zooms the pane")
    b = w.buttons()["buttons"]["maximize"]
    check(b["icon"] == "minimize2" and b["tooltip"] == "Restore pane size (Ctrl+Shift+Enter)",
          f"with the minimize icon and the restore tooltip ({b})")
    w.tap("maximize")
    check(wait(lambda: not app.call("zoom", id=w.pane)["zoomed"]), "the next tap restores it")

    # The close button asks as Ctrl+Shift+W does, with a program running.
    app.call("type", id=other, text="sleep 300\r")
    wait(lambda: "sleep" in app.call("panes")["panes"][-1]["title"] or any(
        "sleep" in p["title"] for p in app.call("panes")["panes"] if p["id"] == other))
    asked = []
    for how in ("button", "chord"):
        if how == "button":
            w.tap("close", other)
        else:
            xdotool("windowactivate", "--sync", window_id)
            focus_terminal(app, w, other)
            xdotool("key", "ctrl+shift+w")
        box = wait(lambda: (lambda d: d if d.get("open") else None)(app.call("dialog")))
        asked.append((box or {}).get("text"))
        if box:
            app.call("dialog", press=box["buttons"][-1]["text"])
            wait(lambda: not app.call("dialog").get("open"))
    check(asked[0] and asked[0] == asked[1], f"the close button asks as Ctrl+Shift+W does ({asked})")
    app.call("type", id=other, text="\x03exit\r")
    check(wait(lambda: other not in [p for p, _ in w.panes()]), "the split pane closes")


def shell_menu(app, w, window_id, proj):
    app.call("settingBool", key="builtinBrowser", value=False)
    browsers = [p for p, k in w.panes() if k == "browser"]
    log = len(app.log())
    focus_terminal(app, w)
    w.keys(window_id, "ctrl+shift+alt+b")
    # The chord is handled (logged) and opens nothing.
    wait(lambda: "openBrowserPaneAction" in app.log()[log:])
    check(w.count("browser") == len(browsers), "with builtinBrowser off Ctrl+Shift+Alt+B opens nothing")
    app.call("settingBool", key="builtinBrowser", value=True)
    w.keys(window_id, "ctrl+shift+alt+b")
    check(wait(lambda: w.count("browser") == len(browsers) + 1), "Ctrl+Shift+Alt+B opens a browser pane")
    browser = next((p for p, k in w.panes() if k == "browser" and p not in browsers), None)
    check(browser and wait(lambda: app.call("browserState", id=browser).get("urlFocused")),
          "with its address field focused")

    w.keys(window_id, "ctrl+shift+alt+m")
    check(wait(lambda: w.count("markdown") == 1), "Ctrl+Shift+Alt+M opens a markdown pane")

    codes = w.count("code")
    focus_terminal(app, w)
    w.keys(window_id, "ctrl+shift+alt+e")
    chooser = wait(lambda: len(app_windows(app)) > 1)
    check(chooser, "Ctrl+Shift+Alt+E asks for a folder")
    xdotool("key", "Escape")
    check(wait(lambda: len(app_windows(app)) == 1), "Escape closes the folder question")
    check(w.count("code") == codes, "Cancel opens nothing")
    os.makedirs(f"{proj}/other", exist_ok=True)
    focus_terminal(app, w)
    w.keys(window_id, "ctrl+shift+alt+e")
    if wait(lambda: len(app_windows(app)) > 1):
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "5", f"{proj}/other")
        xdotool("key", "Return")
        check(wait(lambda: w.count("code") == codes + 1), "a typed folder opens a code editor pane")


def app_windows(app):
    return xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)).split()


def focus_terminal(app, w, pane=None):
    """A terminal pane takes the focus (a click on its text)."""
    g = app.call("wide", id=pane or w.pane)
    vx, vy, vw, vh = g["view"]
    pointer_at(vx + vw // 2, vy + vh // 2)
    xdotool("click", "1")


def preview_chip(app, w, proj, out):
    port = free_port()
    app.call("type", id=w.pane, text=f"cd {proj} && python3 -m http.server {port} --bind 127.0.0.1\r")
    chip = wait(lambda: w.buttons()["previewChip"], 60)
    check(chip and chip["text"] == f"\u25b6 :{port}", f"the chip shows the port ({chip})")
    if not chip:
        return
    shot(out, "preview-chip.png")
    browsers = w.count("browser")
    log = len(app.log())
    w.click(chip["frame"])
    check(wait(lambda: w.count("browser") == browsers + 1), "a click opens a browser pane")
    check(wait(lambda: f"pointing: preview open port={port}" in app.log()[log:]), "and logs the preview")
    opened = [p for p, k in w.panes() if k == "browser"]
    urls = [app.call("browserState", id=p).get("url") for p in opened]
    check(f"http://localhost:{port}/" in urls, f"at http://localhost:{port}/ ({urls})")
    focus_terminal(app, w)
    log = len(app.log())
    w.click(w.buttons()["previewChip"]["frame"])
    check(wait(lambda: "pointing: preview" in app.log()[log:] or w.count("browser") != browsers + 1),
          "the second click is handled")
    check(w.count("browser") == browsers + 1,
          f"and opens nothing new ({w.panes()}, {[l for l in app.log().splitlines() if 'pointing:' in l]})")

    # Broadcast on: the chip sits 6 points left of the broadcast chip.
    app.call("broadcast", id=w.pane)
    state = wait(lambda: (lambda s: s if s["broadcastChip"] else None)(w.buttons()))
    if check(bool(state), "the broadcast chip shows"):
        pc, bc = state["previewChip"]["frame"], state["broadcastChip"]["frame"]
        check(bc[0] - (pc[0] + pc[2]) == 6, f"the preview chip sits 6 points left of it ({pc}, {bc})")
    app.call("broadcast", id=w.pane)
    wait(lambda: not w.buttons()["broadcastChip"])
    app.call("type", id=w.pane, text="\x03")

    # Two ports: a menu; a browser already at 127.0.0.1 on one is reused.
    ports = [free_port(), free_port()]
    app.call("type", id=w.pane, text=f"python3 {SERVE_TWO} {ports[0]} {ports[1]}\r")
    chip = wait(lambda: (lambda c: c if c and c["text"] == "\u25b6 2" else None)(w.buttons()["previewChip"]), 60)
    if not check(bool(chip), f"two ports: the chip counts them ({w.buttons()['previewChip']})"):
        return
    app.call("openBrowser", id=w.pane, url=f"http://127.0.0.1:{ports[0]}/")
    wait(lambda: w.count("browser") == browsers + 2)
    # A pane this narrow gets its browser in a tab of its own: come back to
    # the pane's tab, where the chip may have moved.
    app.call("selectTab", id=w.pane)
    wait(lambda: (w.buttons()["previewChip"] or {}).get("shown"))
    w.click(w.buttons()["previewChip"]["frame"])
    menu = wait(lambda: app.call("popupMenu").get("items"))
    titles = sorted(i["text"] for i in menu or [])
    check(titles == sorted(f"localhost:{p}" for p in ports), f"a click offers localhost:PORT for each ({titles})")
    item = next((i for i in menu or [] if i["text"] == f"localhost:{ports[0]}"), None)
    if item:
        log = len(app.log())
        w.click(item["rect"])
        check(wait(lambda: f"pointing: preview focus port={ports[0]}" in app.log()[log:]),
              "choosing a port with a browser at 127.0.0.1 brings that pane forward")
        check(w.count("browser") == browsers + 2, "and opens nothing")
    app.call("type", id=w.pane, text="\x03")


def main():
    global SERVE_TWO
    out = sys.argv[1] if len(sys.argv) > 1 else None
    wm = start_openbox()
    root = agent_root({"claude": FAKE_CLAUDE})
    SERVE_TWO = f"{root}/serve_two.py"
    with open(SERVE_TWO, "w") as f:
        f.write(SERVE_TWO_SOURCE)
    proj = f"{root}/proj"
    os.makedirs(proj)
    subprocess.run(["git", "init", "-q", proj], check=True)
    app = App.start(root=root, extra_env={"SHELL": "/bin/bash"})
    try:
        pane = app.first_pane()["id"]
        app.call("type", id=pane, text=f"cd {proj} && PS1='$ ' && clear\r")
        app.wait_screen(pane, lambda ls: ls and ls[0].startswith("$"), what="the prompt")
        window_id = wait(lambda: app_windows(app))
        check(bool(window_id), "the window shows")
        window_id = window_id[0]
        xdotool("windowactivate", "--sync", window_id)
        w = Window(app, pane)
        check(wait(lambda: w.buttons()["buttons"]["git"]["shown"]), "the git button shows in a repository")
        column(app, w, root)
        shot(out, "column.png")
        flip(app, w, proj)
        zoom_and_close(app, w, window_id)
        preview_chip(app, w, proj, out)
        shell_menu(app, w, window_id, proj)
        flip_limit(app, w, proj)
    finally:
        app.stop(failed=bool(failures))
        wm.kill()
        wm.wait()
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
