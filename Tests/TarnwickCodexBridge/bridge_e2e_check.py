#!/usr/bin/env python3
"""The whole road of a Codex pane through codex-app-probe: the built relay, a
fake codex (terminal UI and app-server) and the codex shim.

usage: bridge_e2e_check.py CODEX_APP_PROBE RELAY FAKE_CODEX
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

PANE = "3F2A9C1E-77B0-4D2B-9E2A-0C1D2E3F4A5B"


def fail(message, output=""):
    print("FAIL: " + message)
    if output:
        print(output)
    sys.exit(1)


def main(probe, relay, fake):
    # A short root: socket paths must stay below the address limit.
    root = tempfile.mkdtemp(prefix="twb-", dir="/tmp")
    served = []
    try:
        bindir = os.path.join(root, "bin")
        os.makedirs(bindir)
        os.symlink(fake, os.path.join(bindir, "codex"))
        h2 = os.path.join(root, "h2")
        os.makedirs(h2)
        log = os.path.join(root, "fake.log")
        env = {k: v for k, v in os.environ.items() if k != "CODEX_HOME"}
        env.update(HOME=root, XDG_CACHE_HOME=os.path.join(root, "c"), XDG_DATA_HOME=os.path.join(root, "d"),
                   XDG_STATE_HOME=os.path.join(root, "s"), FAKE_CODEX_LOG=log, HARBORLIGHT_DISABLE="1",
                   FAKE_TUI_HOLD_MS="1500", PATH="/usr/bin:/bin")
        run = subprocess.run([probe, "pane", PANE, "--path", bindir + ":/usr/bin:/bin", "--relay", relay,
                              "--retarget-home", h2, "--", "codex"],
                             env=env, cwd=root, capture_output=True, text=True, timeout=90)
        lines = open(log).read().splitlines() if os.path.exists(log) else []
        served = [int(l.split()[1][4:]) for l in lines if l.startswith("serve pid=")]
        output = run.stdout + "\n--- stderr\n" + run.stderr + "\n--- fake\n" + "\n".join(lines)
        if run.returncode != 0:
            fail("probe exit %d" % run.returncode, output)
        views = [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")]
        lane = os.path.join(root, "c", "tarnwick", "codex", "main")

        runs = [l for l in lines if l.startswith("run ")]
        if len(runs) != 2:
            fail("expected two terminal UI runs", output)
        if runs[0] != "run --remote unix://%s/p-3f2a9c1e.sock home=-" % lane:
            fail("first run: " + runs[0], output)
        if runs[1] != "run --remote unix://%s/p-3f2a9c1e.sock home=%s" % (lane, h2):
            fail("second run (retargeted): " + runs[1], output)
        if "thread/start home=" not in lines or ("thread/start home=" + h2) not in lines:
            fail("each run reached its own home's app-server", output)

        def index(pred, start=0):
            for i in range(start, len(views)):
                if pred(views[i]):
                    return i
            fail("no view after %d matching the expectation" % start, output)

        first_bound = index(lambda v: v["threadState"] == "bound" and v["tuiConnected"])
        authoritative = index(lambda v: v["authority"] == "authoritative" and v["status"] == "idle"
                              and v["home"] == "default", first_bound)
        closed = index(lambda v: not v["tuiConnected"], authoritative)
        second = index(lambda v: v["authority"] == "authoritative" and v["status"] == "idle"
                       and v["home"] not in (None, "default"), closed)
        if not views[second]["upstream"].endswith("/%s/a.sock" % views[second]["home"]):
            fail("second run's upstream", output)
        index(lambda v: not v["tuiConnected"], second)
        if views[-1]["reason"] != "relay なし":
            fail("released at the end", output)
        for name in ("p-3f2a9c1e.sock", "o-3f2a9c1e.sock", "relay-3f2a9c1e.json", "relay-3f2a9c1e.upstream",
                     "relay-3f2a9c1e.home"):
            if os.path.exists(os.path.join(lane, name)):
                fail(name + " left after release", output)
        print("ok: %d views" % len(views))
    finally:
        for pid in served:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    main(*[os.path.abspath(a) for a in sys.argv[1:]])
