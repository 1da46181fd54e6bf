#!/usr/bin/env python3
"""Outside check of the Codex state bridge with the real Codex program (not
signed in), run by hand: CODEX_BIN is the folder holding its `codex`, e.g.
after `npm install --prefix /tmp/codex172 @openai/codex@0.172.0`,
/tmp/codex172/node_modules/.bin.

usage: real_codex_check.py CODEX_BIN CODEX_APP_PROBE RELAY

1. The shim's options with a value against the program's `codex --help`.
2. A script playing the terminal UI (initialize, thread/start) through the
   pane's relay against the real app-server: `bound`, then `authoritative`
   `idle` (timings printed).
3. The real `codex` typed through the shim in tmux, signed out: it requests
   no thread, so `noThread` with `tuiConnected` true; two Ctrl+C end it.
Temporary HOME and XDG folders; the app-servers started are stopped at the
end.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "..", "fixtures", "codex-bridge", "fake_codex.py")
SHIM_SOURCE = os.path.join(HERE, "..", "..", "Sources", "Tarnwick", "Core", "Codex", "CodexShimInstaller.cpp")
PANE = "3F2A9C1E-77B0-4D2B-9E2A-0C1D2E3F4A5B"


def shim_options():
    text = open(SHIM_SOURCE).read()
    line = re.search(r"(-c\|--config[^)]*)\)", text).group(1)
    return set(line.split("|"))


def help_options(codex):
    out = subprocess.run([codex, "--help"], capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        m = re.match(r"^\s+(?:(-\w), )?(--[\w-]+) <[^>]+>", line)
        if m:
            found.update(x for x in m.groups() if x)
    found.discard("--remote")
    return found


def environment(root):
    env = {k: v for k, v in os.environ.items() if k not in ("CODEX_HOME", "TMUX")}
    env.update(HOME=root, XDG_CACHE_HOME=root + "/c", XDG_DATA_HOME=root + "/d", XDG_STATE_HOME=root + "/s",
               HARBORLIGHT_DISABLE="1", TERM="xterm-256color")
    return env


def stop_servers(root):
    lane = os.path.join(root, "c", "tarnwick", "codex", "main")
    try:
        pid = json.load(open(os.path.join(lane, "server.json")))["pid"]
        os.killpg(pid, signal.SIGTERM)  # started in a session of its own
    except (OSError, ValueError, KeyError):
        pass


def main(bin_dir, probe, relay):
    codex = os.path.join(bin_dir, "codex")
    print("version:", subprocess.run([codex, "--version"], capture_output=True, text=True).stdout.strip())
    ok = True
    documented, skipped = help_options(codex), shim_options()
    print("1. value options: help %d, shim %d, equal: %s" % (len(documented), len(skipped), documented == skipped))
    if documented != skipped:
        print("   help only:", sorted(documented - skipped), " shim only:", sorted(skipped - documented))
        ok = False

    root = tempfile.mkdtemp(prefix="twr-", dir="/tmp")
    try:
        os.makedirs(root + "/.codex")  # the program needs its home folder
        env = environment(root)
        path = bin_dir + ":/usr/bin:/bin"
        env["FAKE_TUI_HOLD_MS"] = "8000"
        started = time.time()
        run = subprocess.Popen([probe, "pane", PANE, "--path", path, "--relay", relay, "--",
                                "python3 %s --remote \"unix://$TARNWICK_CODEX_PROXY_SOCKET\"" % FAKE],
                               env=env, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        views = []
        for line in run.stdout:
            views.append((time.time() - started, json.loads(line)))
        run.wait()
        bound = next((t for t, v in views if v["threadState"] == "bound"), None)
        idle = next((t for t, v in views if v["authority"] == "authoritative" and v["status"] == "idle"), None)
        errors = run.stderr.read()
        seeded = "status を thread/read で種付け" in errors
        for line in errors.splitlines():
            if line.startswith("codex bridge:") or line.startswith("codex observer"):
                print("   log:", line)
        print("2. UI script: bound at %s s, authoritative idle at %s s (%s)" %
              (bound and round(bound, 2), idle and round(idle, 2), "from the status seed" if seeded else
               "from a notification"))
        ok = ok and bound is not None and idle is not None

        views_file = root + "/views.jsonl"
        done = root + "/done"
        command = ("cd %s && %s pane %s --path %s --relay %s -- 'codex </dev/tty >/dev/tty 2>/dev/tty' > %s "
                   "2>%s/stderr.log; echo $? > %s; sleep 30" % (root, probe, PANE, path, relay, views_file, root,
                                                                 done))
        session = "twr%d" % os.getpid()
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "120", "-y", "40", command], env=env,
                       check=True)
        deadline = time.time() + 30
        seen = []
        while time.time() < deadline:
            time.sleep(0.5)
            if os.path.exists(views_file):
                seen = [json.loads(l) for l in open(views_file).read().splitlines() if l.strip()]
                if any(v["threadState"] == "noThread" and v["tuiConnected"] for v in seen):
                    break
        screen = subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True,
                                text=True).stdout
        for _ in range(2):
            subprocess.run(["tmux", "send-keys", "-t", session, "C-c"])
            time.sleep(1)
        while time.time() < deadline + 10 and not os.path.exists(done):
            time.sleep(0.5)
        subprocess.run(["tmux", "kill-session", "-t", session])
        seen = [json.loads(l) for l in open(views_file).read().splitlines() if l.strip()]
        no_thread = any(v["threadState"] == "noThread" and v["tuiConnected"] for v in seen)
        first_line = next((l.strip() for l in screen.splitlines() if l.strip()), "")
        print("3. real codex through the shim: noThread with tuiConnected: %s; screen: %r; ended: %s" %
              (no_thread, first_line, os.path.exists(done)))
        ok = ok and no_thread
    finally:
        stop_servers(root)
        shutil.rmtree(root, ignore_errors=True)
    print("ok" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*[os.path.abspath(a) for a in sys.argv[1:]]))
