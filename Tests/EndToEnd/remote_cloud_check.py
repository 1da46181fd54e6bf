#!/usr/bin/env python3
"""Remote viewing through the relay, from outside, on loopback only:

    python3 Tests/EndToEnd/remote_cloud_check.py TARNWICK VIEWER

It runs itself again inside a network namespace of its own (unshare -n, only
loopback up), so nothing leaves the machine; 77 where that is not allowed.
A normal instance (remote viewing on) is pointed at the relay stand-in of
relay_standin.py; tarnwick-remote-viewer plays the phone over webrtcbin. The
host's relay connection and its bearer, the TURN request, the offer and
candidates, the data channel "term" with the handshake (the approval pressed
through "dialog"), hello, attach, output and typed input, "peer-left", a
second viewer replacing the first, a failing TURN request, the back-off, and
an instance without a relay.
"""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from relay_standin import Relay, session_id  # noqa: E402
from twdriver import App  # noqa: E402
from waits import CEILING, poll, wait_for  # noqa: E402

failures = []
VIEWER = None


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Phone:
    """One run of the viewer tool; its JSON lines arrive on a queue."""

    def __init__(self, relay, code, key, *mode):
        env = dict(os.environ, TARNWICK_E2E_ICE_LOCAL="1")
        self.proc = subprocess.Popen([VIEWER, "--relay", relay.base, "--code", code, "--key", key, *mode],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, env=env)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass
        self.lines.put(None)

    def until(self, predicate, what, timeout=60):
        """The first line (seen before or arriving) that matches."""
        for line in self.seen:
            if predicate(line):
                return line
        import time
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            if predicate(line):
                return line
        raise AssertionError(f"viewer never printed {what}; last lines {self.seen[-5:]}")

    def event(self, name, timeout=60):
        return self.until(lambda l: l.get("event") == name, name, timeout)

    def host(self, kind, timeout=60):
        return self.until(lambda l: isinstance(l.get("host"), dict) and l["host"].get("kind") == kind, kind,
                          timeout)["host"]

    def count_host(self, kind):
        return sum(1 for l in self.seen if isinstance(l.get("host"), dict) and l["host"].get("kind") == kind)

    def send(self, message):
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def cloud(app):
    return app.call("remoteStatus")["cloud"]


def run(app, relay, root):
    st = wait_for(lambda: (s := app.call("remoteStatus"))["cloud"]["state"] == "waiting" and s,
                  what="the relay connection")
    secret = st["compactCode"].split(".")[1]
    sid = session_id(secret)
    connects = relay.entries("connect", "host")
    check(connects and connects[0][2] == f"/v1/term/{sid}/ws?role=host" and connects[0][3] == "Bearer " + secret,
          "host connects under the secret's sid with the bearer")
    check(st["cloud"]["running"] and st["cloud"]["peer"] is None, "remoteStatus cloud: running, no peer")
    pane = app.first_pane()["id"]

    relay.say({"type": "peer-joined", "role": "host2"})
    key = os.path.join(root, "phone.pem")
    phone = Phone(relay, st["compactCode"], key, "--register", "Ada's phone", "Pixel 8")
    try:
        device = phone.event("device")["deviceId"]
        relay.wait(lambda log: any(e[0] == "turn" for e in log), what="the TURN request")
        turn = relay.entries("turn")[0]
        check(turn[1] == sid and turn[2] == "Bearer " + secret, "turn-credentials POST with the bearer")
        offer = phone.event("offer")
        check(offer["application"], "the offer's SDP has an application m-line")
        check(len(relay.entries("msg", "host", "offer")) == 1, "peer-joined host2 made no offer")
        relay.wait(lambda log: any(e[0] == "msg" and e[1] == "host" and e[2].get("type") == "ice" for e in log),
                   what="a host candidate")
        phone.event("channel-open")
        # Sent right after "accepted": it must reach the bridge once.
        phone.send({"kind": "refresh-panes"})
        dialog = wait_for(lambda: (d := app.call("dialog"))["open"] and d, what="the approval dialog")
        check("Ada's phone (Pixel 8)" in dialog["informativeText"], "the approval names the phone")
        app.call("dialog", button="Allow")
        phone.event("accepted")
        hello = phone.host("hello")
        check(pane in [p["id"] for p in hello["panes"]], "hello lists the pane")
        phone.send({"kind": "attach", "paneId": pane, "cols": 100, "rows": 30})
        attached = phone.host("attached")
        check((attached["cols"], attached["rows"]) == (100, 30), "attached at the viewer's size")
        check(phone.count_host("panes") == 1, "refresh-panes sent right after accepted answered once")
        check(cloud(app)["state"] == "attached", "remoteStatus cloud: attached")
        app.call("type", id=pane, text="echo cloud-$((6*7))\r")
        phone.until(lambda l: "cloud-42" in l.get("output", ""), "the pane's output")
        check(True, "the pane's output streams to the viewer")
        phone.send({"kind": "text", "text": "echo typed-$((2+3))"})
        phone.send({"kind": "key", "key": "enter", "modifiers": 0})
        app.wait_screen(pane, lambda lines: any("typed-5" in l for l in lines), what="typed input")
        check(True, "typed input reaches the pane")

        relay.say({"type": "peer-left", "role": "viewer"})
        wait_for(lambda: "remote-cloud: viewer left" in app.log(), what="the viewer-left line")
        check(wait_for(lambda: not app.call("remoteStatus")["viewer"]["connected"], what="viewer dropped"),
              "peer-left closes the channel and the bridge drops the viewer")
    finally:
        phone.stop()

    # A paired phone again, then a second one joining while it is attached;
    # the second one's TURN request fails and the channel opens all the same.
    first = Phone(relay, st["compactCode"], key, "--auth", device)
    second = None
    try:
        first.event("accepted")
        first.send({"kind": "attach", "paneId": pane, "cols": 80, "rows": 24})
        first.host("attached")
        relay.turn_status = 500
        gen = cloud(app)["generation"]
        second = Phone(relay, st["compactCode"], key, "--auth", device)
        wait_for(lambda: cloud(app)["generation"] > gen, what="the first peer torn down for the second viewer")
        second.event("accepted")
        # Logged once the handshake's success has run, which may come after the phone saw "accepted".
        check(poll(lambda: app.log().count("remote-cloud: viewer authorized") == 3, CEILING),
              "the second viewer replaced the first")
        check(True, "TURN answering 500: the channel still opens on loopback")
        wait_for(lambda: app.call("remoteStatus")["viewer"]["connected"], what="second viewer adopted")
    finally:
        first.stop()
        if second:
            second.stop()

    # After a negotiated viewer the host reconnects at once; then three
    # closes without one: 1, 2 and 4 s.
    def host_connects():
        return len(relay.entries("connect", "host"))

    before = host_connects()
    wait_for(lambda: cloud(app)["state"] in ("waiting", "negotiating", "attached"), what="connected")
    relay.close_host()
    wait_for(lambda: host_connects() == before + 1, what="the reconnection")
    check("reconnecting in" not in app.log(), "after a negotiated viewer the host reconnects at once")
    for n, delay in enumerate(("1.0", "2.0", "4.0")):
        wait_for(lambda: cloud(app)["state"] == "waiting", what="waiting")
        relay.close_host()
        wait_for(lambda: f"remote-cloud: reconnecting in {delay}s" in app.log(), what=f"reconnecting in {delay}s")
        wait_for(lambda: host_connects() == before + 2 + n, what="the next connection")
    check(True, "reconnections after 1, 2 and 4 s")


def main():
    global VIEWER
    if os.environ.get("TW_CLOUD_INNER") != "1":
        if subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            print("skipped: needs unshare -n (root)")
            return 77
        inner = 'ip link set lo up && exec "$0" "$@"'
        return subprocess.run(["unshare", "-n", "sh", "-c", inner, sys.executable, os.path.abspath(__file__),
                               *sys.argv[1:]], env=dict(os.environ, TW_CLOUD_INNER="1")).returncode
    os.environ["TARNWICK_BIN"] = sys.argv[1]
    VIEWER = sys.argv[2]
    relay = Relay()
    root = tempfile.mkdtemp(prefix="tw-cloud-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\nremoteEnabled=true\n")
    extra = {"DBUS_SESSION_BUS_ADDRESS": None, "TARNWICK_E2E_RELAY_URL": relay.base, "TARNWICK_E2E_ICE_LOCAL": "1"}
    apps = [App.start(second=False, root=root, extra_env=extra)]
    try:
        run(apps[0], relay, root)
        # Without a relay nothing connects.
        apps[0].stop(remove=False)
        bare = App.start(second=False, root=root, extra_env={"DBUS_SESSION_BUS_ADDRESS": None})
        apps.append(bare)
        wait_for(lambda: "remote-cloud: no relay configured" in bare.log(), what="no relay configured")
        check(cloud(bare)["state"] == "idle", "without a relay URL the host stays idle")
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        if failures:
            print(apps[-1].log()[-8000:], file=sys.stderr)
        for a in apps:
            a.stop(remove=False)
        import shutil
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
