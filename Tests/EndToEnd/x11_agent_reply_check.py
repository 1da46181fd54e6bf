#!/usr/bin/env python3
"""Answering a waiting agent from its pane, under a real X server: a fake
`claude` (raw mode, bracketed paste on, logging every byte it reads) prints
captured agent screens and sends hook events through the built tarnwick-hook;
the second test instance's stand-in reply service answers
"Yes, please update the docs".

- an open question after a Stop hook: the reply shows as ghost text after
  "❯" (source agentReply); Tab types it into the agent as a bracketed paste
  without a carriage return;
- the same with cloud suggestions off: no ghost, the "off" line logged once;
- Claude's approval menu after a PermissionRequest: three chips; Ctrl+3
  sends two cursor-downs and a carriage return and hides them;
- a "[Y/n]" prompt: chips "y" and "n", the first sends "y" and a carriage
  return; a numbered list above an empty input box: no chips.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \\
        python3 Tests/EndToEnd/x11_agent_reply_check.py [SHOT_FOLDER]

SHOT_FOLDER keeps the screenshots (ghost.ppm, chips.ppm); without it they
are only measured.
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from needs import missing, zsh  # noqa: E402
from twdriver import App, agent_root  # noqa: E402
from x11check import check, failures, poll, wait, xdotool  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "agent-screens")
REPLY = "Yes, please update the docs"
SESSION = "5f0c3a52-6d1e-4b8e-9a51-0c2f4d7e8b10"
TAB = {"code": 48}


def ctrl(digit):
    return {"chars": str(digit), "mods": 1 << 18}


# The stand-in agent: commands arrive on a FIFO ("show FILE", "hook JSON",
# "exit"); every byte typed into it is appended to FAKE_INPUT.
FAKE = r'''#!/usr/bin/env python3
import os, select, subprocess, sys, tty
fifo, hook, sock = os.environ["FAKE_FIFO"], os.environ["FAKE_HOOK"], os.environ["FAKE_SOCK"]
received = open(os.environ["FAKE_INPUT"], "ab", buffering=0)
tty.setraw(sys.stdin.fileno())
out = sys.stdout.buffer
out.write(b"\x1b[?2004hclaude ready\r\n")
out.flush()
fd = os.open(fifo, os.O_RDWR)  # a writer of its own: no end of file between commands
buf = b""
while True:
    ready, _, _ = select.select([fd, sys.stdin.fileno()], [], [], 0.05)
    if sys.stdin.fileno() in ready:
        received.write(os.read(sys.stdin.fileno(), 4096))
    if fd not in ready:
        continue
    buf += os.read(fd, 65536)
    while b"\n" in buf:
        line, buf = buf.split(b"\n", 1)
        cmd, _, arg = line.decode().partition(" ")
        if cmd == "show":
            with open(arg, "rb") as f:
                out.write(b"\x1b[H\x1b[2J" + f.read())
            out.flush()
        elif cmd == "hook":
            subprocess.run([hook, "--agent", "claude"], input=arg.encode(),
                           env={**os.environ, "TARNWICK_SOCKET": sock})
        elif cmd == "exit":
            out.write(b"\x1b[?2004l\x1b[H\x1b[2J")
            out.flush()
            sys.exit(0)
'''


class Grab:
    """The window's pixels (binary PPM from ImageMagick's import)."""

    def __init__(self, window, keep=None):
        data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], capture_output=True,
                              check=True, timeout=30).stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]
        if keep:
            with open(keep, "wb") as f:
                f.write(data)

    def changed_box(self, other, rows=None):
        """The bounding box (x0, y0, x1, y1) of the pixels that differ from
        `other` within the given rows (all by default), or None."""
        x0 = y0 = None
        x1 = y1 = -1
        stride = self.width * 3
        for y in rows or range(self.height):
            a = self.pixels[y * stride:(y + 1) * stride]
            b = other.pixels[y * stride:(y + 1) * stride]
            if a == b:
                continue
            xs = [i // 3 for i in range(0, stride, 3) if a[i:i + 3] != b[i:i + 3]]
            x0 = min(xs) if x0 is None else min(x0, min(xs))
            x1 = max(x1, max(xs))
            y0 = y if y0 is None else y0
            y1 = y
        return None if x0 is None else (x0, y0, x1, y1)


class Agent:
    """One fake claude in a pane of `app`."""

    def __init__(self, app, root, pane, name):
        self.app, self.pane = app, pane
        self.fifo = f"{root}/{name}.fifo"
        self.input = f"{root}/{name}.input"
        os.mkfifo(self.fifo)
        open(self.input, "wb").close()
        env = (f"FAKE_FIFO={self.fifo} FAKE_HOOK={app.hook_tool()} FAKE_SOCK={app.hook_socket()} "
               f"FAKE_INPUT={self.input}")
        app.call("type", id=pane, text=f"clear; {env} PATH={root}/bin:$PATH claude\r")
        wait(lambda: self.state().get("agent") == "claude")
        app.wait_screen(pane, lambda lines: any("claude ready" in l for l in lines), what="the fake's banner")

    def state(self):
        return next(p for p in self.app.call("panes")["panes"] if p["id"] == self.pane)

    def send(self, line):
        with open(self.fifo, "w") as f:
            f.write(line + "\n")

    def show(self, name, marker):
        self.send(f"show {os.path.join(FIXTURES, name)}")
        self.app.wait_screen(self.pane, lambda lines: any(marker in l for l in lines), what=name)

    def hook(self, name, **data):
        self.send("hook " + json.dumps({"hook_event_name": name, "session_id": SESSION, **data}))

    def read(self):
        with open(self.input, "rb") as f:
            return f.read()

    def forget(self):
        open(self.input, "wb").close()


def start(root, cloud):
    os.makedirs(f"{root}/config/tarnwick", exist_ok=True)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write(f"[General]\ncloudSuggest={'true' if cloud else 'false'}\n")
    app = App.start(root=root, extra_env={"SHELL": zsh()})
    pane = app.first_pane()["id"]
    app.wait_screen(pane, lambda lines: any(l.rstrip().endswith("tw$") for l in lines), what="the prompt")
    check(app.call("stubReplySuggest", text=REPLY).get("ok") is True, "the stand-in reply service is set")
    return app, pane


def window_of(app):
    ids = poll(lambda: xdotool("search", "--onlyvisible", "--pid", str(app.proc.pid)).split())
    return ids[0] if ids else None


def ghost_state(app, pane):
    menu = app.call("probe", id=pane)["menu"]
    return menu["ghost"], menu.get("ghostSource"), menu["ghostHidden"]


def replies_and_ghost(root, shots):
    app, pane = start(root, cloud=True)
    ok = False
    try:
        window = window_of(app)
        agent = Agent(app, root, pane, "ask")
        agent.show("question-english.ans", "Want me to do that?")
        agent.hook("Stop")
        shown = lambda: ghost_state(app, pane) == (REPLY, "agentReply", False)
        check(wait(shown, 10), "a Stop hook, then the reply as an agent-reply ghost")
        check(poll(lambda: f"agentReply: {REPLY}" in app.log()), "the shown reply is logged")
        check(poll(lambda: "agentReply: try (claude tail=" in app.log()), "the check asked the service for claude")

        if window:
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.3)  # the compositor's next frame
            with_ghost = Grab(window, shots and f"{shots}/ghost.ppm")
        agent.forget()
        app.call("sendkeys", id=pane, keys=[TAB])
        pasted = b"\x1b[200~" + REPLY.encode() + b"\x1b[201~"
        check(wait(lambda: agent.read() == pasted, 10),
              f"Tab types the reply as a bracketed paste, no carriage return (read {agent.read()!r})")
        check(wait(lambda: ghost_state(app, pane)[2]), "the ghost is gone once taken")
        time.sleep(0.5)
        check(agent.read() == pasted, "nothing follows the paste")
        if window:
            after = Grab(window)
            box = with_ghost.changed_box(after)
            # The ghost's row: one cell high at most two, many cells wide.
            check(box is not None and box[3] - box[1] < 60 and box[2] - box[0] > 150,
                  f"the screenshot shows the ghost on the box's row (changed {box})")

        # Claude's approval menu after a PermissionRequest.
        agent.show("approval-claude.ans", "Do you want to proceed?")
        agent.hook("PermissionRequest", tool_name="Bash", tool_input={"command": "rm -rf build"})
        # Labels past 38 characters are cut there, with "…".
        labels = ["Ctrl+1  Yes", "Ctrl+2  Yes, and don't ask again for rm comman…",
                  "Ctrl+3  No, and tell Claude what to do differe…"]
        chips = lambda: app.call("chips", id=pane)
        check(wait(lambda: chips()["shown"]) and chips()["labels"] == labels,
              f"three chips for the approval menu ({chips()})")
        check(not ghost_state(app, pane)[0], "no reply ghost over a menu")
        if window:
            time.sleep(0.3)
            with_chips = Grab(window, shots and f"{shots}/chips.ppm")
        agent.forget()
        taken = chips()["accepted"]
        app.call("sendkeys", id=pane, keys=[ctrl(3)])
        check(wait(lambda: agent.read() == b"\x1b[B\x1b[B\r", 10),
              f"Ctrl+3 moves the selection down twice and confirms (read {agent.read()!r})")
        check(wait(lambda: not chips()["shown"]), "the chips hide once picked")
        check(chips()["accepted"] == taken + 1, "a menu answer is counted")
        if window:
            time.sleep(0.3)
            after = Grab(window)
            lower = range(after.height // 2, after.height)
            box = with_chips.changed_box(after, lower)
            check(box is not None and 20 <= box[3] - box[1] <= 32 and box[2] - box[0] > 200,
                  f"the screenshot shows a row of chips in the lower half (changed {box})")

        # A yes/no prompt: two chips, the first answers "y" and counts nothing.
        agent.hook("UserPromptSubmit", prompt="install tree")
        agent.show("approval-yes-no.ans", "[Y/n]")
        agent.hook("PermissionRequest", tool_name="Bash", tool_input={"command": "apt-get install tree"})
        check(wait(lambda: chips()["shown"]) and chips()["labels"] == ["Ctrl+1  y", "Ctrl+2  n"],
              f"chips y and n for a [Y/n] prompt ({chips()})")
        agent.forget()
        app.call("sendkeys", id=pane, keys=[ctrl(1)])
        check(wait(lambda: agent.read() == b"y\r", 10), f"the first chip sends y and Enter (read {agent.read()!r})")
        check(chips()["accepted"] == taken + 1, "a yes/no answer is not counted")

        # A numbered list in the message above an empty box is no menu.
        agent.hook("Stop")
        agent.show("numbered-list-above-prompt.ans", "Add tests")
        agent.hook("Notification", message="Claude needs your permission to use Bash")
        time.sleep(1.5)  # past the chips' 0.4 s settle, several times over
        check(not chips()["shown"], "no chips for a numbered list above the input box")

        agent.send("exit")
        ok = not failures
    finally:
        app.stop(failed=not ok)


def cloud_off(root):
    app, pane = start(root, cloud=False)
    ok = False
    try:
        agent = Agent(app, root, pane, "off")
        agent.show("question-english.ans", "Want me to do that?")
        agent.hook("Stop")
        agent.show("question-english.ans", "Want me to do that?")
        time.sleep(2.0)  # past every delay of the check
        check(not ghost_state(app, pane)[0], "cloud suggestions off: no ghost")
        off = "agentReply: off (settings=true cloud=false)"
        check(app.log().count(off) == 1, f"the off line is logged once ({app.log().count(off)})")
        check("agentReply: try" not in app.log(), "the service is never asked")
        agent.send("exit")
        ok = not failures
    finally:
        app.stop(failed=not ok)


def main():
    shots = sys.argv[1] if len(sys.argv) > 1 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    if not (os.environ.get("DISPLAY") and shutil.which("xdotool") and shutil.which("import")):
        if not os.environ.get("DISPLAY"):
            print("needs an X display: run under scripts/with-xvfb.sh", file=sys.stderr)
            return 2
        return missing("xdotool or ImageMagick's import", "xdotool imagemagick")
    replies_and_ghost(agent_root({"claude": FAKE}), shots)
    cloud_off(agent_root({"claude": FAKE}))
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
