#!/usr/bin/env python3
"""The notch companion bridge seen from a fake companion, from outside.

    python3 Tests/EndToEnd/notch_bridge_check.py [TARNWICK_BIN]

A normal instance in temporary folders; a fake companion (standard library
only) listens on <data>/harborlight/bridge.sock after the application has
started: the tab line and the card line, the heartbeat's hello, a new tab's
card list, "thumbs.start" written in pieces with bad lines around
"thumbs.stop", the companion going away and coming back, no socket, and
(as root) a companion of another user.
"""
import json
import os
import base64
import re
import shutil
import socket
import stat
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from needs import root_only  # noqa: E402
from waits import wait_for  # noqa: E402

failures = []
OTHER_UID = 65534
UUID = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class FakeCompanion:
    """Listens on the companion's socket; one connection at a time."""

    def __init__(self, path):
        self.path = path
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(4)
        self.conn = None
        self.buffer = b""

    def accept(self, timeout):
        self.listener.settimeout(timeout)
        self.conn, _ = self.listener.accept()
        self.buffer = b""

    def raw_line(self, timeout=30):
        self.conn.settimeout(timeout)
        while b"\n" not in self.buffer:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise ConnectionError("bridge closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def message(self, timeout=30):
        line = self.raw_line(timeout)
        return json.loads(line)

    def until(self, predicate, what, timeout=30):
        """The first message the predicate takes within `timeout` seconds in
        all: others keep arriving (the cards), so each read alone would
        never time out."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"waited {timeout:g} s for {what}; it never came")
            try:
                m = self.message(left)
            except socket.timeout:
                raise TimeoutError(f"waited {timeout:g} s for {what}; it never came") from None
            if predicate(m):
                return m

    def send(self, data):
        self.conn.sendall(data)

    def close(self):
        if self.conn:
            self.conn.close()
        self.listener.close()
        os.unlink(self.path)


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, colour


def cards_of(message):
    return message.get("sessions") if message.get("type") == "widget.state" else None


def run(app, root):
    sock_path = f"{root}/data/harborlight/bridge.sock"
    wait_for(lambda: "HarborBridge: socket 不在" in app.log(), what="the missing socket logged")
    companion = FakeCompanion(sock_path)
    companion.accept(timeout=30)
    check(True, "the companion gets a connection")

    first = companion.raw_line()
    tab_line = json.loads(first)
    tab = tab_line.get("tab", {})
    check(tab_line.get("type") == "widget.state" and tab_line.get("v") == 1 and "sessions" not in tab_line,
          "the first line declares the tab")
    check((tab.get("title"), tab.get("symbol"), tab.get("width"), tab.get("height")) == ("tarnwick", "terminal", 900, 560),
          f"tab fields ({ {k: v for k, v in tab.items() if k != 'icon'} })")
    check(png_size(base64.b64decode(tab.get("icon", ""))) == (32, 32, 6), "the icon is a 32 x 32 RGBA PNG")

    cards_line = companion.message()
    cards = cards_of(cards_line) or []
    panes = app.call("panes")["panes"]
    check([c["id"] for c in cards] == [p["id"] for p in panes], f"one card per pane ({len(cards)})")
    if cards:
        card, pane = cards[0], cards[0]["panes"][0]
        presentation = pane.get("agentPresentation", {})
        check(pane.get("tty", "").startswith("/dev/pts/"), f"the pane's tty ({pane.get('tty')})")
        check(isinstance(card.get("windowId"), str) and isinstance(card.get("bg"), int), "windowId and bg")
        check(pane.get("unread") in (True, False) and presentation.get("activity") == "inactive" and "state" not in card,
              "unread, an inactive presentation and no state")
        check(bool(UUID.match(presentation.get("sourceEpoch", ""))), "an upper-case UUID as sourceEpoch")

    hello = companion.until(lambda m: m.get("type") == "widget.hello", "the heartbeat's hello", timeout=30)
    check(hello.get("name") == "tarnwick", "the heartbeat says hello")
    check("tab" in companion.message() and "sessions" in companion.message(), "then tab and cards again")

    app.call("newTab")
    more = companion.until(lambda m: len(cards_of(m) or []) == len(cards) + 1, "a card for the new tab")
    check(len(more["sessions"]) == len(cards) + 1, "a new tab sends a new card list")

    start = b'{"v":1,"type":"widget.command","app":"h","actionId":"thumbs.start"}\n'
    for piece in (start[:7], start[7:30], start[30:]):
        companion.send(piece)
    wait_for(lambda: app.call("notch")["thumbs"], what="pictures on")
    thumbs_dir = app.call("notch")["thumbsDir"]
    ids = [c["id"] for c in more["sessions"]]
    wait_for(lambda: all(os.path.exists(f"{thumbs_dir}/{i}.png") for i in ids), what="a picture per pane")
    modes = {stat.S_IMODE(os.stat(f"{thumbs_dir}/{i}.png").st_mode) for i in ids}
    check(modes == {0o600}, f"pictures are 0600 ({modes})")
    pictured = companion.until(lambda m: all("thumb" in c for c in (cards_of(m) or [{}])), "cards with thumbs")
    check(all(c["thumb"].endswith(c["id"] + ".png") for c in pictured["sessions"]), "cards name their pictures")

    companion.send(b'not json\n{"v":1,"type":"widget.command","app":"h","actionId":"thumbs.stop","ear":{"text":"x"}}\n')
    companion.send(b'{"v":1,"type":"widget.command","app":"h","actionId":"settings.none"}\n')
    wait_for(lambda: "action=settings.none" in app.log(), what="the line after the bad ones")
    check(app.call("notch")["thumbs"], "the bad stop line was dropped")
    companion.send(b'{"v":1,"type":"widget.command","app":"h","actionId":"thumbs.stop"}\n')
    wait_for(lambda: not app.call("notch")["thumbs"], what="pictures off")
    check(all(os.path.exists(f"{thumbs_dir}/{i}.png") for i in ids), "stopping keeps the files")

    companion.send(start)
    wait_for(lambda: app.call("notch")["thumbs"], what="pictures on again")
    companion.close()
    wait_for(lambda: not app.call("notch")["connected"], what="the disconnection")
    check(not app.call("notch")["thumbs"], "a disconnection stops the pictures")

    companion = FakeCompanion(sock_path)
    companion.accept(timeout=30)
    check(companion.message().get("tab") is not None, "a restarted companion is connected and told the tab")
    companion.close()
    wait_for(lambda: not app.call("notch")["connected"], what="the second disconnection")
    if os.getuid() == 0:
        foreign_companion(app, sock_path)
    else:
        check(root_only("a companion of another user") == 77, "a companion of another user (needs root)")


def foreign_companion(app, sock_path):
    """A companion run as another user in a child process: the pipe gets a
    line per connection with the number of bytes it received."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            # Bound in our folder, listening as the other user: a peer's
            # credentials are those of the listen() call.
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(sock_path)
            os.setgid(OTHER_UID)
            os.setuid(OTHER_UID)
            listener.listen(4)
            os.write(write_end, b"L\n")
            while True:
                conn, _ = listener.accept()
                conn.settimeout(30)
                received = 0
                try:
                    while chunk := conn.recv(65536):
                        received += len(chunk)
                except OSError:
                    pass
                conn.close()
                os.write(write_end, f"C{received}\n".encode())
        finally:
            os._exit(1)
    os.close(write_end)
    pipe = os.fdopen(read_end, "rb")
    try:
        check(pipe.readline() == b"L\n", "a companion of another user listens")
        wait_for(lambda: f"HarborBridge: peer uid {OTHER_UID} refused" in app.log(), what="the refusal logged")
        line = pipe.readline()
        check(line == b"C0\n", f"the other user's companion gets no line ({line!r})")
        check(not app.call("notch")["connected"], "and the bridge is not connected")
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        pipe.close()
        os.unlink(sock_path)


def main():
    if len(sys.argv) > 1:
        os.environ["TARNWICK_BIN"] = sys.argv[1]
    root = tempfile.mkdtemp(prefix="tw-notch-")
    # The pictures stay in the temporary folders; the socket is the data folder's.
    app = App.start(second=False, root=root, extra_env={"XDG_CACHE_HOME": f"{root}/cache", "HARBORLIGHT_SOCKET": None})
    try:
        run(app, root)
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        app.stop(failed=bool(failures))
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
