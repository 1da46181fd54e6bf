#!/usr/bin/env python3
"""The quick-fix companion bridge seen from a stand-in companion, from outside.

    python3 Tests/EndToEnd/mendlet_bridge_check.py [TARNWICK_BIN]

It runs itself again inside a network namespace of its own (unshare -n, only
loopback up), so the companion's fixed port 43219 is its own and no other
instance on the machine reaches the stand-in; 77 where that is not allowed
(not root), and a failure inside CI, which runs as root.
A WebSocket stand-in (standard library only) listens on 127.0.0.1:43219:
first one running as another user (no hello may reach it), then the check's
own: the hello, the three requests over zsh, requests without a reply, and
the waits between reconnections once it stops.
"""
import base64
import hashlib
import json
import os
import queue
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from needs import root_only  # noqa: E402
from waits import wait_for  # noqa: E402
from x11check import check, failures  # noqa: E402

PORT = 43219
OTHER_UID = 65534
GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def frame(opcode, payload):
    head = bytes([0x80 | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    elif len(payload) < 65536:
        head += bytes([126]) + struct.pack(">H", len(payload))
    else:
        head += bytes([127]) + struct.pack(">Q", len(payload))
    return head + payload


class StandIn:
    """A WebSocket server on loopback, one client at a time: counts the
    connections, queues the text messages, answers pings."""

    def __init__(self, port=PORT):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(4)
        self.connections = 0
        self.messages = queue.Queue()
        self.conn = None
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            try:
                self.handshake(conn)
            except (OSError, ValueError, ConnectionError):
                conn.close()
                continue
            with self.lock:
                self.connections += 1
                self.conn = conn
            self.read_frames(conn)

    def handshake(self, conn):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                raise ConnectionError("closed")
            request += chunk
        headers = dict(line.split(": ", 1) for line in request.decode().split("\r\n")[1:] if ": " in line)
        key = {k.lower(): v for k, v in headers.items()}["sec-websocket-key"].strip().encode()
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())

    def read_frames(self, conn):
        try:
            while True:
                b0, b1 = read_exact(conn, 2)
                opcode, length = b0 & 0x0F, b1 & 0x7F
                if length == 126:
                    length = struct.unpack(">H", read_exact(conn, 2))[0]
                elif length == 127:
                    length = struct.unpack(">Q", read_exact(conn, 8))[0]
                mask = read_exact(conn, 4) if b1 & 0x80 else b"\0\0\0\0"
                payload = bytes(c ^ mask[i % 4] for i, c in enumerate(read_exact(conn, length)))
                if opcode == 0x1:
                    self.messages.put(json.loads(payload))
                elif opcode == 0x9:
                    self.write(conn, frame(0xA, payload))
                elif opcode == 0x8:
                    break
        except (OSError, ConnectionError, ValueError):
            pass
        conn.close()

    def write(self, conn, data):
        with self.lock:
            conn.sendall(data)

    def send(self, obj):
        text = obj if isinstance(obj, str) else json.dumps(obj)
        self.write(self.conn, frame(0x1, text.encode()))

    def next(self, timeout=30):
        return self.messages.get(timeout=timeout)

    def silent(self, after_id):
        """No reply came for the requests sent before the request `after_id`:
        the next message is its reply."""
        reply = self.next()
        return reply.get("id") == after_id

    def stop(self):
        self.listener.close()
        with self.lock:
            if self.conn:
                try:
                    self.conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.conn.close()


def foreign_stand_in():
    """A stand-in run as another user in a child process; its pipe carries a
    line per connection ("C") and per message ("M")."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            os.setgid(OTHER_UID)
            os.setuid(OTHER_UID)
            stand_in = StandIn()
            os.write(write_end, b"L\n")
            seen = 0
            while True:
                if stand_in.connections > seen:
                    seen = stand_in.connections
                    os.write(write_end, b"C\n")
                try:
                    stand_in.next(timeout=0.05)
                    os.write(write_end, b"M\n")
                except queue.Empty:
                    pass
        finally:
            os._exit(1)
    os.close(write_end)
    return pid, os.fdopen(read_end, "rb", buffering=0)


def run_foreign(app_start):
    pid, pipe = foreign_stand_in()
    try:
        check(pipe.readline() == b"L\n", "a stand-in of another user listens")
        app = app_start()
        wait_for(lambda: "mendlet: the listener on port 43219 is not ours; no hello" in app.log(),
                 what="the refusal logged")
        # Two refusals: the wait doubled twice.
        wait_for(lambda: app.call("mendlet")["retrySeconds"] >= 8, what="a second refusal")
        os.set_blocking(pipe.fileno(), False)
        rest = pipe.read() or b""
        check(b"C" in rest and b"M" not in rest, f"the other user's stand-in is reached but receives no hello ({rest})")
        check(not app.call("mendlet")["connected"], "and the bridge stays unconnected")
        check(app.log().count("is not ours") == 1, "the refusal is logged once")
        return app
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        pipe.close()


def retry_changes(app, seen, count, timeout=60):
    """The times at which the bridge's next wait changes from `seen`, and
    the new values, `count` of them."""
    times = []
    end = time.monotonic() + timeout
    while len(times) < count and time.monotonic() < end:
        now = app.call("mendlet")["retrySeconds"]
        if now != seen:
            times.append((time.monotonic(), now))
            seen = now
        time.sleep(0.02)
    return times


def run(app):
    pane = app.first_pane()["id"]
    app.wait_screen(pane, lambda lines: bool(lines) and lines[-1].rstrip().endswith("tw$"), what="the prompt")

    stand_in = StandIn()
    wait_for(lambda: app.call("mendlet")["connected"], timeout=40, what="the connection to the stand-in")
    hello = stand_in.next()
    check(hello == {"type": "hello", "bundles": ["dev.tarnwick.app"]}, f"the hello carries the application id ({hello})")
    check(app.log().count("is not ours") == 1, "our own stand-in is not refused")

    stand_in.send({"id": 1, "type": "focusState"})
    reply = stand_in.next()
    check(reply == {"id": 1, "ok": True, "focused": True}, f"focusState for the focused pane ({reply})")
    check(app.call("mendlet")["retrySeconds"] == 2, "a message resets the wait to 2 s")

    app.call("sendkeys", keys=[{"chars": c} for c in "git sttaus"], timeout=30)
    wait_for(lambda: (app.call("precedingInput", id=pane) or {}).get("text") == "git sttaus", what="the typed text")
    stand_in.send({"id": 2, "type": "precedingText"})
    reply = stand_in.next()
    check(reply.get("id") == 2 and reply.get("ok") is True and reply.get("text") == "git sttaus"
          and isinstance(reply.get("confidence"), str) and reply["confidence"], f"precedingText ({reply})")

    # "trailing" counts the blanks typed after the run.
    app.call("sendkeys", keys=[{"chars": " "}, {"chars": " "}], timeout=30)
    wait_for(lambda: (app.call("precedingInput", id=pane) or {}).get("text") == "git sttaus  ", what="two blanks")
    stand_in.send({"id": 3, "type": "targetRects", "chars": 5, "trailing": 2})
    reply = stand_in.next()
    rects = reply.get("rects") or []
    check(reply.get("id") == 3 and reply.get("ok") is True and reply.get("text") == "aus" and len(rects) == 1
          and all(r["w"] > 0 and r["h"] > 0 and r["x"] >= 0 and r["y"] >= 0 for r in rects)
          and reply.get("coordSpace") == "screen" and reply.get("composing") is False,
          f"targetRects: a screen rectangle for the three units before the blanks ({reply})")

    # No reply: an unknown type, a string id, no id, not JSON. The next good
    # request's reply is the next message.
    for bad in ({"id": 4, "type": "shutdown"}, {"id": "5", "type": "focusState"}, {"type": "focusState"},
                "not json", [1, 2]):
        stand_in.send(bad)
    stand_in.send({"id": 6, "type": "focusState"})
    check(stand_in.silent(6), "bad requests get no reply")

    stand_in.stop()
    # How long each wait lasts is the bridge's unit test, on a fake clock.
    values = [v for _, v in retry_changes(app, 2, 4)]
    check(values == [4, 8, 16, 30], f"the next waits grow ({values})")

    stand_in = StandIn()
    wait_for(lambda: app.call("mendlet")["connected"], timeout=60, what="the reconnection")
    check(stand_in.next()["type"] == "hello", "a restarted stand-in gets the hello")
    check(app.call("mendlet")["retrySeconds"] == 30, "the wait stays long until a message")
    stand_in.send({"id": 7, "type": "focusState"})
    check(stand_in.next().get("id") == 7 and app.call("mendlet")["retrySeconds"] == 2, "a message resets it")
    stand_in.stop()
    values = [v for _, v in retry_changes(app, 2, 1)]
    check(values == [4], f"the first wait is 2 s again, then it doubles ({values})")


def main():
    if os.environ.get("TW_MENDLET_INNER") != "1":
        if subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            return root_only("a network namespace of its own (unshare -n)")
        inner = 'ip link set lo up && exec "$0" "$@"'
        return subprocess.run(["unshare", "-n", "sh", "-c", inner, sys.executable, os.path.abspath(__file__),
                               *sys.argv[1:]], env=dict(os.environ, TW_MENDLET_INNER="1")).returncode
    if len(sys.argv) > 1:
        os.environ["TARNWICK_BIN"] = sys.argv[1]
    root = tempfile.mkdtemp(prefix="tw-mendlet-")
    os.makedirs(f"{root}/home", mode=0o700)
    with open(f"{root}/home/.zshrc", "w") as f:
        f.write("PS1='tw$ '\n")
    apps = []

    def start():
        apps.append(App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh", "DBUS_SESSION_BUS_ADDRESS": None}))
        return apps[-1]

    try:
        if os.getuid() == 0:
            run_foreign(start)
        else:
            check(root_only("a stand-in of another user") == 77, "a stand-in of another user (needs root)")
            start()
        run(apps[0])
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        for app in apps:
            app.stop(failed=bool(failures))
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
