#!/usr/bin/env python3
"""Quick Look and pasted images under a real X server with a window manager
(run under `xvfb-run -a -s "-screen 0 1600x1200x24"`; openbox is started here).
The clipboard is filled with xclip, keys and the pointer come from xdotool.

- a PNG on the CLIPBOARD, Ctrl+Shift+V twice in bash: two new files of the
  private paste folder (0600, in a 0700 folder) are typed, each with a space;
- "text/uri-list" file names are typed quoted where bash needs it, and a
  name holding a line feed types nothing;
- a fake `claude` receives exactly Control-V (0x16) for an image; the attach
  file it gets is renamed `attach-<pgid>-1.png` once "[Image #1]" shows, and
  "terminalInput" "image" answers that label and file; "[Image #0]" nothing;
- `ls`: "quickLookMenu" gives the file notes.txt and the look-up for sub;
  Ctrl+Shift+L over notes.txt opens the preview window, over deep.txt (two
  folders below) after a background search, over a web address runs the
  look-up, and over a FIFO nothing hangs;
- "codexImagePreview" resolves "[Image #2]" of a sent Codex prompt from a
  state database and rollout made here.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_preview_check.py [SHOT.png]
"""
import json
import os
import shutil
import sqlite3
import stat
import struct
import subprocess
import sys
import zlib
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App, agent_root, system_programs  # noqa: E402
from x11check import CEILING, Clipboard, check, failures, pointer_at, start_openbox, wait, xdotool  # noqa: E402

# Prints what it receives as hex to $FAKE_INPUT; a Control-V makes it show
# the placeholders an agent would; "q" ends it.
FAKE_CLAUDE = r'''#!/usr/bin/env python3
import os, sys, termios, tty
with open(os.environ["FAKE_PGID"], "w") as f:
    f.write(str(os.getpgrp()))
saved = termios.tcgetattr(0)
tty.setraw(sys.stdin.fileno())
os.write(1, b"claude ready\r\n")
while True:
    data = os.read(0, 4096)
    if not data:
        break
    with open(os.environ["FAKE_INPUT"], "a") as f:
        f.write(data.hex())
    if b"\x16" in data:
        os.write(1, b"> [Image #1] what is this? [Image #0]\r\n")
    if b"q" in data:
        break
termios.tcsetattr(0, termios.TCSADRAIN, saved)
'''


def png(width=3, height=2):
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * width for _ in range(height))
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def find(lines, needle):
    for row, line in enumerate(lines):
        at = line.find(needle)
        if at >= 0:
            return row, at
    return None


def main():
    shot = sys.argv[1] if len(sys.argv) > 1 else None
    wm = start_openbox()
    root = agent_root({"claude": FAKE_CLAUDE})
    proj = f"{root}/proj"
    os.makedirs(f"{proj}/sub/a/b")
    with open(f"{proj}/notes.txt", "w") as f:
        f.write("notes for the preview\n")
    with open(f"{proj}/sub/a/b/deep.txt", "w") as f:
        f.write("deep text\n")
    os.mkfifo(f"{proj}/pipe.txt")
    image = png()
    with open(f"{root}/shot.png", "wb") as f:
        f.write(image)
    codex_home = f"{root}/codex"
    os.makedirs(codex_home)
    # Only the fakes are found: a real codex would start its app server on
    # CODEX_HOME and make the state database this check writes.
    system = system_programs(f"{root}/system", ["clear", "ls", "cat", "env", "python3", "sh", "bash", "git", "ps"])
    env = {"SHELL": "/bin/bash", "PATH": f"{root}/bin:{system}", "TARNWICK_PATH_ONLY": "1", "CODEX_HOME": codex_home,
           "FAKE_INPUT": f"{root}/claude.in", "FAKE_PGID": f"{root}/claude.pgid"}
    app = App.start(root=root, extra_env=env)
    clip = Clipboard()
    paste_dir = f"{root}/run/tarnwick/paste"
    ok = False
    try:
        pane = app.first_pane()["id"]
        app.call("type", id=pane, text=f"cd {proj} && PS1='$ ' && clear\r")
        app.wait_screen(pane, lambda ls: ls and ls[0].startswith("$"), what="the prompt")
        window = wait(lambda: xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)).split())
        check(bool(window), "the window shows")
        xdotool("windowactivate", "--sync", window[0])

        def typed_line():
            # The input after the last prompt, across the rows it wraps onto.
            lines = app.call("screen", id=pane)["lines"]
            starts = [i for i, l in enumerate(lines) if l.startswith("$")]
            return "".join(lines[starts[-1]:])[2:] if starts else ""

        def files():
            return sorted(os.listdir(paste_dir)) if os.path.isdir(paste_dir) else []

        # An image for bash: two pastes in one second, two files.
        clip.put(image, "image/png")
        xdotool("key", "ctrl+shift+v", "ctrl+shift+v")
        pasted = wait(lambda: [f for f in files() if f.startswith("image-")] if len(files()) == 2 else None)
        check(pasted and len(pasted) == 2, f"two pastes give two files ({files()})")
        if pasted:
            # The second paste of a second takes the first's name with "-2".
            want = "".join(f"{paste_dir}/{name} " for name in sorted(pasted, key=lambda n: (len(n), n)))
            check(wait(lambda: typed_line() == want), f"the paths are typed, each with a space ({typed_line()!r})")
            modes = [stat.S_IMODE(os.lstat(f"{paste_dir}/{n}").st_mode) for n in pasted]
            check(modes == [0o600, 0o600], f"the files are 0600 ({[oct(m) for m in modes]})")
            check(stat.S_IMODE(os.lstat(paste_dir).st_mode) == 0o700, "the paste folder is 0700")
            check(open(f"{paste_dir}/{pasted[0]}", "rb").read() == image, "the file is the PNG")
        xdotool("key", "ctrl+u")

        # File names from a file manager.
        cases = [("a b.png", "'{}/a b.png' "), ("it's.png", "'{}/it'\\''s.png' "), ("x`id`.png", "'{}/x`id`.png' "),
                 ("plain.png", "{}/plain.png "), ("line\nfeed.png", "")]
        for name, want in cases:
            clip.put(("file://" + quote(f"{root}/{name}") + "\r\n").encode(), "text/uri-list")
            refusals = app.log().count("path holds a control character; nothing typed")
            xdotool("key", "ctrl+shift+v")
            expected = want.format(root)
            if expected:
                check(wait(lambda: typed_line() == expected), f"uri-list {name!r} types {expected!r} ({typed_line()!r})")
            else:
                refused = wait(lambda: app.log().count("path holds a control character; nothing typed") > refusals)
                check(refused and typed_line() == "", f"a name with a line feed types nothing ({typed_line()!r})")
            xdotool("key", "ctrl+u")
            wait(lambda: typed_line() == "")
        before = set(files())

        # A fake Claude Code: Control-V and an attach file bound to [Image #1].
        fake_env = f"FAKE_INPUT={env['FAKE_INPUT']} FAKE_PGID={env['FAKE_PGID']} PATH={root}/bin:$PATH"
        app.call("type", id=pane, text=f"clear; {fake_env} claude\r")
        app.wait_screen(pane, lambda ls: any("claude ready" in l for l in ls), what="the fake claude")
        check(wait(lambda: next(p for p in app.call("panes")["panes"] if p["id"] == pane).get("agent") == "claude"),
              "the pane sees claude")
        clip.put(image, "image/png")
        xdotool("key", "ctrl+shift+v")
        received = lambda: open(env["FAKE_INPUT"]).read() if os.path.exists(env["FAKE_INPUT"]) else ""
        check(wait(lambda: received() == "16") and received() == "16", f"claude received 0x16 only ({received()!r})")
        pgid = wait(lambda: open(env["FAKE_PGID"]).read().strip())
        bound = f"attach-{pgid}-1.png"
        check(wait(lambda: bound in files()), f"the attach file becomes {bound} ({files()})")
        added = sorted(set(files()) - before)
        check(added == [bound], f"one attach file and no paste file ({added})")
        lines = app.call("screen", id=pane)["lines"]
        at = find(lines, "[Image #1]")
        reply = at and app.call("terminalInput", id=pane, action="image", col=at[1] + 3, row=at[0])
        check(reply == {"label": "[Image #1]", "path": f"{paste_dir}/{bound}"}, f"image at [Image #1] ({reply})")
        at = find(lines, "[Image #0]")
        reply = at and app.call("terminalInput", id=pane, action="image", col=at[1] + 3, row=at[0])
        check(reply == {"label": None, "path": None}, f"[Image #0] gives no label ({reply})")
        xdotool("key", "q")
        app.wait_screen(pane, lambda ls: ls and ls[-1].startswith("$"), what="the prompt again")

        # Quick Look over ls.
        app.call("type", id=pane, text="clear; ls; echo see deep.txt; echo 'https://example.com/x).'\r")
        lines = app.wait_screen(pane, lambda ls: any(l.startswith("https://") for l in ls), what="the listing")
        notes, sub, deep, web, fifo = (find(lines, n) for n in ("notes.txt", "sub", "deep.txt", "https://", "pipe.txt"))
        reply = app.call("quickLookMenu", id=pane, col=notes[1] + 2, row=notes[0])
        check(reply.get("kind") == "file" and reply.get("path") == f"{proj}/notes.txt", f"quickLookMenu notes.txt ({reply})")
        reply = app.call("quickLookMenu", id=pane, col=sub[1] + 1, row=sub[0])
        check(reply.get("kind") == "lookup", f"quickLookMenu sub is the look-up ({reply})")

        geometry = app.call("wide", id=pane)
        vx, vy, _, _ = geometry["view"]
        cw, ch = geometry["cell"]

        def quick_look(at, offset=2):
            xdotool("windowactivate", "--sync", window[0])
            pointer_at(vx + (at[1] + offset + 0.5) * cw, vy + (at[0] + 0.5) * ch)
            xdotool("key", "ctrl+shift+l")

        panel = lambda: xdotool("search", "--onlyvisible", "--name", "^Quick Look$").split()
        quick_look(notes)
        check(wait(panel), "Ctrl+Shift+L over notes.txt opens the preview window")
        if shot and panel() and wait(lambda: "IsViewable" in subprocess.run(
                ["xwininfo", "-id", panel()[0]], capture_output=True, text=True).stdout):
            subprocess.run(["import", "-window", "root", shot], timeout=20)
        xdotool("key", "Escape")
        check(wait(lambda: not panel()), "Escape closes it")

        log_size = len(app.log())
        quick_look(deep)
        started = wait(lambda: "quicklook: search state=started" in app.log()[log_size:])
        found = wait(lambda: "quicklook: search state=found" in app.log()[log_size:])
        check(started and found, "deep.txt: the search starts and finds the file")
        check(wait(panel), "the preview window shows deep.txt")
        xdotool("key", "Escape")
        wait(lambda: not panel())

        log_size = len(app.log())
        quick_look(web, 5)
        check(wait(lambda: "result=web-url action=system-lookup" in app.log()[log_size:]),
              "a web address goes to the look-up")
        xdotool("key", "Escape")

        log_size = len(app.log())
        quick_look(fifo)
        # The gesture's outcome is logged and the app still answers: the FIFO
        # is never read (the window shows its name and type at most).
        check(wait(lambda: "quicklook:" in app.log()[log_size:]), "over a FIFO the gesture is handled")
        check(app.call("panes", timeout=CEILING).get("panes") is not None, "and nothing hangs")
        xdotool("key", "Escape")

        # A sent Codex prompt's [Image #2], from the rollout.
        thread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"
        shot_png = f"{root}/shot.png"
        rollout = f"{codex_home}/rollout.jsonl"
        content = [{"type": "input_text", "text": f'<image name=[Image #2] path="{shot_png}">'},
                   {"type": "input_image", "image_url": "data:"}, {"type": "input_text", "text": "</image>"},
                   {"type": "input_text", "text": "what is this"}]
        with open(rollout, "w") as f:
            f.write(json.dumps({"type": "response_item", "payload": {"role": "user", "content": content}}) + "\n")
        db = sqlite3.connect(f"{codex_home}/state_5.sqlite")
        db.execute("CREATE TABLE threads(id TEXT PRIMARY KEY, rollout_path TEXT)")
        db.execute("INSERT INTO threads VALUES(?, ?)", (thread, rollout))
        db.commit()
        db.close()
        with open(f"{root}/codex.txt", "w") as f:
            f.write("\u203a what is this [Image #2]\n\n\u2022 an answer\n\n\u203a \n\n\n")
        app.call("type", id=pane, text=f"clear; cat {root}/codex.txt\r")
        lines = app.wait_screen(pane, lambda ls: any("an answer" in l for l in ls), what="the Codex screen")
        at = find(lines, "[Image #2]")
        reply = app.call("codexImagePreview", id=pane, threadID=thread, col=at[1] + 2, row=at[0], present=True)
        check(reply.get("path") == shot_png and reply.get("number") == 2, f"codexImagePreview resolves it ({reply})")
        check(wait(panel), "and shows it")
        ok = not failures
    finally:
        clip.stop()
        app.stop(failed=not ok)
        wm.kill()
        wm.wait()
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all passed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
