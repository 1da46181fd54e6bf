#!/usr/bin/env python3
"""A paired viewer watches and drives a lent pane, from outside.

    python3 Tests/EndToEnd/remote_bridge_check.py [TARNWICK_BIN]

A normal instance with remote viewing on; the viewer pairs as in
remote_pairing_check.py, authenticates, and then: hello with the pane list,
attach at 100 x 30 (no preamble for a plain shell, the pane's `stty size`),
typed text and keys, a refused text with a line feed, a chord that
interrupts, a program with the alternate screen and mouse tracking (the
preamble, wheel reports, arrow keys once tracking is off), unknown panes,
switching, detaching, the Take Back button, a closed lent pane and a second
viewer replacing the first.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_pairing_check import Phone, Viewer, b64url, check, failures, start  # noqa: E402
from waits import poll, wait_for  # noqa: E402

apps = []

# In raw mode: turns on the alternate screen and any-event tracking, writes
# every input chunk as hex to a file, turns tracking off on "m", ends on "q".
PROGRAM = r'''
import os, sys, termios, tty
out = open(sys.argv[1], "a")
fd = sys.stdin.fileno()
old = termios.tcgetattr(fd)
tty.setraw(fd)
os.write(1, b"\x1b[?1049h\x1b[?1003hREADY")
try:
    while True:
        data = os.read(fd, 4096)
        out.write(data.hex() + "\n"); out.flush()
        if b"m" in data:
            os.write(1, b"\x1b[?1003lNOMOUSE")
        if b"q" in data:
            break
finally:
    os.write(1, b"\x1b[?1049l")
    termios.tcsetattr(fd, termios.TCSADRAIN, old)
'''


class BinaryViewer(Viewer):
    """Text frames as JSON, binary frames as bytes."""

    def next(self, timeout=15):
        self.sock.settimeout(timeout)
        try:
            while True:
                opcode, payload = self.frame()
                if opcode == 8:
                    return None
                if opcode == 1:
                    return json.loads(payload)
                if opcode == 2:
                    return bytes(payload)
        except (ConnectionError, OSError):
            return None

    def until(self, predicate, what, timeout=30):
        """Reads messages until one matches; returns it and everything before."""
        seen = []
        while True:
            m = self.next(timeout)
            if m is None:
                raise AssertionError(f"closed while waiting for {what}; saw {seen[-6:]!r}")
            seen.append(m)
            if predicate(m):
                return m, seen

    def output_until(self, needle, what, timeout=30):
        text = b""
        while needle not in text:
            m = self.next(timeout)
            if m is None:
                raise AssertionError(f"closed while waiting for {what}; output {text[-400:]!r}")
            if isinstance(m, bytes):
                text += m
        return text


def foreground(tty_path):
    """The commands in the terminal's foreground process group."""
    out = subprocess.run(["ps", "-t", tty_path.removeprefix("/dev/"), "-o", "stat=,args="],
                         capture_output=True, text=True).stdout
    return [line.split(None, 1)[1] for line in out.splitlines() if "+" in line.split(None, 1)[0]]


def foreground_sleep(tty_path):
    return "sleep 100" in foreground(tty_path)


def shell_in_foreground(tty_path):
    return any(not c.startswith("sleep") for c in foreground(tty_path))


def kind(k):
    return lambda m: isinstance(m, dict) and m.get("kind") == k


def main():
    if len(sys.argv) > 1:
        os.environ["TARNWICK_BIN"] = sys.argv[1]
    root = tempfile.mkdtemp(prefix="tw-bridge-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\nremoteEnabled=true\n")
    app = start(root)
    apps.append(app)
    try:
        run(app, root)
    except Exception as e:
        check(False, f"exception {e!r}")
    finally:
        if failures:
            print(app.log()[-8000:], file=sys.stderr)
        app.stop(remove=False)
        import shutil
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


def run(app, root):
    st = wait_for(lambda: (s := app.call("remoteStatus"))["lan"]["listening"] and s, what="the LAN listener")
    port, sid = st["lan"]["port"], st["lan"]["sid"]
    secret = st["compactCode"].split(".")[1]
    check(st["viewer"] == {"connected": False, "attachedPane": None}, "remoteStatus: no viewer yet")
    pane = app.first_pane()["id"]

    phone = Phone("phone-A")
    v = Viewer(port)
    hn = v.recv()["hostNonce"]
    v.send({"kind": "register-request", "device": phone.descriptor, "viewerNonce": "v1",
            "secretProof": phone.proof(secret, hn, "v1")})
    v.recv()
    wait_for(lambda: app.call("dialog")["open"], what="the approval dialog")
    app.call("dialog", button="Allow")
    check(v.recv()["kind"] == "accepted", "phone registered")
    v.close()

    def connect():
        viewer = BinaryViewer(port)
        c = viewer.next()
        viewer.send({"kind": "auth-request", "deviceId": "phone-A", "viewerNonce": "v2",
                     "signature": phone.sign(f"auth|{c['hostNonce']}|v2|{sid}")})
        accepted = viewer.next()
        assert accepted and accepted["kind"] == "accepted", accepted
        return viewer

    v = connect()
    hello = v.next()
    panes_now = app.call("panes")["panes"]
    check(hello["kind"] == "hello" and hello["version"] == 1 and hello["hostName"], "hello with version and host")
    check([p["id"] for p in hello["panes"]] == [p["id"] for p in panes_now], "one pane object per live pane")
    check(hello["panes"][0]["icon"] == "terminal" and hello["panes"][0]["unread"] is False
          and hello["panes"][0]["title"], "pane object: title, icon terminal, unread")
    check(wait_for(lambda: app.call("remoteStatus")["viewer"]["connected"], what="connected"),
          "remoteStatus: viewer connected")

    # A code flip changes the pane's kind icon: the viewer gets a new list.
    def pane_icon_sent(want):
        while (m := v.next()) is not None:
            if isinstance(m, dict) and m.get("kind") == "panes":
                if [p["icon"] for p in m["panes"] if p["id"] == pane] == [want]:
                    return True
        return False
    app.call("codeFlip", id=pane, on=True)
    check(pane_icon_sent("code"), "a code flip sends the pane list with the code icon")
    app.call("codeFlip", id=pane, on=False)
    check(pane_icon_sent("terminal"), "flipping back sends the terminal icon")

    # Attach to a plain shell: no preamble, then attached at the viewer's size.
    v.send({"kind": "attach", "paneId": pane, "cols": 100, "rows": 30})
    first = v.next()
    check(isinstance(first, dict) and first["kind"] == "attached" and first["paneId"] == pane
          and (first["cols"], first["rows"]) == (100, 30), "plain shell: attached 100 x 30 without preamble")
    ph = app.call("remotePlaceholder", id=pane)
    check(ph["lentToRemote"] and ph["text"] == "Showing on iPhone" and ph["button"] == "Take Back",
          "the pane shows the placeholder with Take Back")
    check(app.call("remoteStatus")["viewer"]["attachedPane"] == pane, "remoteStatus names the attached pane")

    v.send({"kind": "text", "text": "stty size"})
    v.send({"kind": "key", "key": "enter", "modifiers": 0})
    check(b"30 100" in v.output_until(b"30 100", "stty size"), "typed text and Enter: stty size says 30 100")

    v.send({"kind": "text", "text": "echo bad\n"})
    wait_for(lambda: "remote: .text に制御文字 — 拒否 (9 scalars)" in app.log(), what="the refusal")
    check(True, "a text with a line feed is refused with its scalar count")

    # As a user would: the interrupt once sleep runs, the next line once the
    # shell has the terminal again (a shell may drop what was typed ahead).
    tty_path = next(p["tty"] for p in app.call("panes")["panes"] if p["id"] == pane)
    v.send({"kind": "text", "text": "sleep 100"})
    v.send({"kind": "key", "key": "enter", "modifiers": 0})
    wait_for(lambda: foreground_sleep(tty_path), what="sleep 100 in the foreground")
    v.send({"kind": "chord", "character": "c", "modifiers": 1})
    wait_for(lambda: not foreground_sleep(tty_path) and shell_in_foreground(tty_path), what="the shell back")
    v.send({"kind": "text", "text": "echo after-$((6*7))"})
    v.send({"kind": "key", "key": "enter", "modifiers": 0})
    v.output_until(b"after-42", "the echo after Ctrl-C")
    check(True, "chord control-c interrupts sleep 100")

    # A full-screen program with mouse tracking, then attached again.
    script, log = f"{root}/prog.py", f"{root}/input.hex"
    with open(script, "w") as f:
        f.write(PROGRAM)
    v.send({"kind": "detach"})
    m, _ = v.until(kind("detached"), "detached")
    check(m["reason"] == "viewerRequested", "detach answers viewerRequested")
    check(app.call("remoteStatus")["viewer"]["attachedPane"] is None
          and not app.call("remotePlaceholder", id=pane)["lentOut"], "detach returns the view")
    app.call("type", id=pane, text="stty size\r")
    app.wait_screen(pane, lambda lines: any(re.fullmatch(r"\d+ \d+", l.strip()) and l.strip() != "30 100"
                                            for l in lines[-6:]), what="the host size")
    check(True, "stty size is back at the window's size")
    app.call("type", id=pane, text=f"python3 {script} {log}\r")
    wait_for(lambda: any("READY" in l for l in app.call("screen", id=pane)["lines"]), what="the program")
    v.send({"kind": "attach", "paneId": pane, "cols": 100, "rows": 30})
    first = v.next()
    check(first == b"\x1b[?1049h\x1b[?1003h", f"preamble: alternate screen and any-event tracking ({first!r})")
    check(kind("attached")(v.next()), "then attached")

    def wait_input(pattern, count, what):
        def seen():
            try:
                with open(log) as f:
                    data = bytes.fromhex("".join(f.read().split()))
            except FileNotFoundError:
                return False
            return len(re.findall(pattern, data)) >= count and data
        return wait_for(seen, what=what)

    v.send({"kind": "scroll", "lines": -5})
    data = wait_input(rb"\x1b\[M", 5, "five wheel reports")
    reports = re.findall(rb"\x1b\[M(.)(.)(.)", data)
    check(len(reports) == 5 and all(r == (bytes([32 + 65]), bytes([32 + 51]), bytes([32 + 16])) for r in reports),
          f"scroll -5 with tracking: five wheel-down reports at the middle cell ({reports!r})")
    v.send({"kind": "text", "text": "m"})
    v.output_until(b"NOMOUSE", "tracking off")
    v.send({"kind": "scroll", "lines": -5})
    wait_input(rb"\x1b(?:\[|O)B", 5, "five Down keys")
    check(True, "scroll -5 on the alternate screen without tracking types five Down keys")
    v.send({"kind": "scroll", "lines": 1000})
    wait_input(rb"\x1b(?:\[|O)A", 100, "a hundred Up keys")
    check(True, "scroll 1000 counts as 100")
    v.send({"kind": "text", "text": "q"})

    # Unknown pane: paneClosed, the lent pane stays lent.
    v.send({"kind": "attach", "paneId": "no-such-pane", "cols": 80, "rows": 24})
    m, _ = v.until(kind("detached"), "detached")
    check(m["reason"] == "paneClosed" and app.call("remoteStatus")["viewer"]["attachedPane"] == pane,
          "unknown pane id: paneClosed, the lent pane stays lent")

    # A second pane through the viewer; switching returns the first.
    v.send({"kind": "new-tab"})
    m, _ = v.until(lambda m: kind("panes")(m) and len(m["panes"]) == 2, "two panes")
    other = [p["id"] for p in m["panes"] if p["id"] != pane][0]
    v.send({"kind": "attach", "paneId": other, "cols": 90, "rows": 20})
    m, _ = v.until(kind("attached"), "attached to the second pane")
    # The first pane comes back on the window thread after the reply, and the
    # log is written on its own thread: both are waited for.
    check(m["paneId"] == other and poll(lambda: not app.call("remotePlaceholder", id=pane)["lentOut"]
                                        and "remote: switching lent pane " + pane + " → " + other in app.log()),
          "switching panes returns the first and logs the switch")

    # Take Back on the second pane's placeholder.
    app.call("remotePlaceholder", id=other, press=True)
    m, _ = v.until(kind("detached"), "hostRequested")
    # The log is written after the answer goes out.
    check(m["reason"] == "hostRequested"
          and wait_for(lambda: "remote: pane reclaimed by host" in app.log(), what="the reclaim logged"),
          f"Take Back answers hostRequested ({m})")

    # Closing the lent pane: paneClosed and a new list.
    v.send({"kind": "attach", "paneId": other, "cols": 90, "rows": 20})
    v.until(kind("attached"), "attached again")
    v.send({"kind": "text", "text": "exit"})
    v.send({"kind": "key", "key": "enter", "modifiers": 0})
    m, _ = v.until(kind("detached"), "paneClosed")
    check(m["reason"] == "paneClosed", "closing the lent pane answers paneClosed")
    m, _ = v.until(kind("panes"), "the new list")
    check([p["id"] for p in m["panes"]] == [pane], "then the new pane list")

    # A second viewer replaces the first, which is closed, and gets hello.
    v.send({"kind": "attach", "paneId": pane, "cols": 100, "rows": 30})
    v.until(kind("attached"), "attached")
    w = connect()
    check(kind("hello")(w.next()), "a second viewer gets hello")
    try:
        v.until(lambda m: False, "the close", timeout=15)
        closed = False
    except AssertionError as e:
        closed = "closed" in str(e)
    check(closed, "the first viewer is closed")
    check(wait_for(lambda: not app.call("remotePlaceholder", id=pane)["lentOut"], what="the return"),
          "the first viewer's pane is returned")
    w.close()


if __name__ == "__main__":
    sys.exit(main())
