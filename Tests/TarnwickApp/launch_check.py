#!/usr/bin/env python3
"""Starts the real tarnwick and checks its launch from the outside.

usage: launch_check.py TARNWICK [--x11]

Offscreen by default; with --x11 it expects a display (run it under
`xvfb-run -a`) and also checks the mapped windows with xdotool. Every instance
gets temporary HOME and XDG folders and TARNWICK_DEBUG=1.
"""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "EndToEnd"))
from appfiles import LOG_BYTES, RECORD_BYTES, read_text  # noqa: E402
from waits import CEILING, poll  # noqa: E402

DUPLICATE = "duplicate instance — deferring to the existing one and quitting"
TICKS = [
    "startup: process start",
    "startup: main: 言語整合まで",
    "startup: main: app.run 直前",
    "startup: didFinishLaunching 開始",
    "startup: L10n bootstrap",
    # Each group of services is timed on its own.
    "startup: launch: test driver",
    "startup: launch: remote viewing",
    "startup: launch: account and sync hooks",
    "startup: launch: reporting and cloud sync",
    "startup: launch: notch bridge",
    "startup: launch: bridges and shell path",
    "startup: launch: hook server and wiring",
    "startup: launch: agent CLI",
    "startup: launch: quota and status pages",
    "startup: launch: onboarding and status item",
    "startup: launch: icon",
    "startup: launch: menu",
    "startup: サービス起動+メニュー構築",
    "tabs: launch newWindow (restoreTabs=true e2e=false)",
    "startup: didFinishLaunching 完了",
    "startup: main-lag t+8s",
]
LAG_WAIT = 45.0
E2E_NEVER = ["HarborBridge.start", "CodexOrphanReaper.startPeriodic",
             "CodexTUISettings.sync", "RemoteLanListener.start"]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Instance:
    def __init__(self, binary, root, x11, args=(), **extra):
        self.root = root
        env = dict(os.environ)
        for name in ("TARNWICK_E2E_SECOND", "TARNWICK_FUZZ", "TARNWICK_SOCKET", "ZDOTDIR", "FENNICK_ONBOARDING",
                     "FENNICK_ONBOARDING_PAGE"):
            env.pop(name, None)
        env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data", XDG_CONFIG_HOME=f"{root}/config",
                   XDG_STATE_HOME=f"{root}/state", XDG_RUNTIME_DIR=f"{root}/run", TARNWICK_DEBUG="1",
                   SHELL="/bin/sh")
        # The test scripts export offscreen for every Qt test; the X check
        # needs the real platform.
        env.pop("QT_QPA_PLATFORM", None)
        if not x11:
            env["QT_QPA_PLATFORM"] = "offscreen"
        env.update(extra)
        for d in ("home", "data", "config", "state", "run"):
            os.makedirs(f"{root}/{d}", mode=0o700, exist_ok=True)
        # Onboarding seen: its window would be one more tarnwick window.
        os.makedirs(f"{root}/config/tarnwick", mode=0o700, exist_ok=True)
        if not os.path.exists(f"{root}/config/tarnwick/tarnwick.conf"):
            with open(f"{root}/config/tarnwick/tarnwick.conf", "w", encoding="utf-8") as f:
                f.write("[General]\nonboardingCompleted=true\n")
        self.env = env
        self.proc = subprocess.Popen([binary, *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    @property
    def log_path(self):
        return f"{self.root}/state/tarnwick/debug.log"

    def log(self):
        try:
            return read_text(self.log_path, LOG_BYTES)
        except OSError:
            return ""

    def wait_for(self, text, timeout=CEILING):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.log():
                return True
            if self.proc.poll() is not None:
                return text in self.log()
            time.sleep(0.05)
        return text in self.log()

    def children(self):
        # Descendants: a pane's shell runs under its session keeper.
        pids, todo = [], [self.proc.pid]
        while todo:
            parent = todo.pop()
            try:
                tasks = os.listdir(f"/proc/{parent}/task")
            except FileNotFoundError:
                continue
            for task in tasks:
                try:
                    with open(f"/proc/{parent}/task/{task}/children") as f:
                        found = [int(p) for p in f.read().split()]
                except FileNotFoundError:  # a thread that ended meanwhile
                    continue
                pids += found
                todo += found
        return pids

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # Session keepers outlive the app by design: end those our folders name.
        folder = f"{self.root}/data/tarnwick/keeper/s"
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            if not name.endswith(".json"):
                continue
            try:
                meta = json.loads(read_text(f"{folder}/{name}", RECORD_BYTES))
            except (OSError, ValueError):
                continue
            for key in ("pid", "keeperPid"):
                pid = meta.get(key) if isinstance(meta, dict) else None
                if isinstance(pid, int) and pid > 1:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass


def ordered(log, items):
    pos = 0
    for item in items:
        found = log.find(item, pos)
        if found < 0:
            return item
        pos = found
    return None


def windows(cls="tarnwick"):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls],
                         capture_output=True, text=True, env=os.environ)
    return [w for w in out.stdout.split() if w]


def main():
    binary = sys.argv[1]
    x11 = "--x11" in sys.argv[2:]
    base = tempfile.mkdtemp(prefix="tw-launch-")
    instances = []
    try:
        first = Instance(binary, f"{base}/one", x11, TARNWICK_CLI="x", TARNWICK_USER_ZDOTDIR="/u",
                         SHELL="/usr/bin/zsh")
        instances.append(first)
        check(first.wait_for("startup: didFinishLaunching 完了"), "first instance finishes launching")
        check(first.wait_for("pane: shell"), "first instance starts a shell")

        mode = stat.S_IMODE(os.stat(first.log_path).st_mode)
        check(mode == 0o600, f"debug log is 0600 (is {mode:o})")

        # The shell's zsh integration chains to the repaired ZDOTDIR. Only an exec'd shell
        # counts: a child between fork and exec still shows our own first
        # environment block.
        def login_shell_env():
            for pid in first.children():
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        argv0 = f.read().split(b"\0")[0]
                    if argv0 != b"-zsh":
                        continue
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        entries = f.read().split(b"\0")
                except FileNotFoundError:
                    continue
                env = {}
                for entry in entries:
                    name, _, value = entry.decode(errors="replace").partition("=")
                    env[name] = value
                return env
            return None
        env = poll(login_shell_env)
        check(env is not None, "the login shell runs")
        env = env or {}
        zdotdir = f"{base}/one/data/tarnwick/zdotdir"
        check(env.get("ZDOTDIR") == zdotdir, f"shell has ZDOTDIR={zdotdir} (has {env.get('ZDOTDIR')!r})")
        check(env.get("TARNWICK_USER_ZDOTDIR") == "/u",
              f"shell chains to /u (has {env.get('TARNWICK_USER_ZDOTDIR')!r})")
        # The pane names the application's own tool, never the inherited value.
        own_cli = f"{base}/one/data/tarnwick/cli/bin/tarnwick"
        check(env.get("TARNWICK_CLI") in (None, own_cli),
              f"shell has no inherited TARNWICK_CLI (has {env.get('TARNWICK_CLI')!r})")
        token = env.get("TARNWICK_PANE_TOKEN", "")
        check(len(token) == 32 and all(c in "0123456789abcdef" for c in token), f"shell has its own token ({token!r})")

        if x11:
            poll(lambda: windows())
            check(len(windows()) == 1, f"one visible tarnwick window (found {windows()})")

        # A deleted log is recreated by the next line (the reopen below).
        os.unlink(first.log_path)

        # A second instance hands over and quits (how fast is for the benchmarks).
        second = Instance(binary, f"{base}/one", x11)
        try:
            out, err = second.proc.communicate(timeout=CEILING)
        except subprocess.TimeoutExpired:
            second.stop()
            out, err = "", "(timed out)"
        check(second.proc.returncode == 0, f"second instance exits 0 (rc={second.proc.returncode})")
        check(DUPLICATE in err, f"second instance says it defers ({err.strip()!r})")
        check(first.wait_for("instance: reopen"), "first instance logs the reopen")
        check(os.path.exists(first.log_path), "deleted log recreated by the next line")
        if x11:
            time.sleep(0.5)  # room for a second window, which must not come
            check(len(windows()) == 1, f"still one visible tarnwick window (found {windows()})")

        # An end-to-end second instance runs beside, on its own.
        e2e = Instance(binary, f"{base}/two", x11, TARNWICK_E2E_SECOND="1",
                       XDG_RUNTIME_DIR=f"{base}/one/run")
        instances.append(e2e)
        check(e2e.wait_for("tabs: launch newWindow (restoreTabs=true e2e=true)"), "e2e instance opens its window")
        check(e2e.wait_for("pane: shell"), "e2e instance starts a shell")
        check(e2e.proc.poll() is None, "e2e instance keeps running beside the first")
        if x11:
            poll(lambda: len(windows()) >= 2)
            check(len(windows()) == 2, f"two visible windows with the e2e instance (found {windows()})")

        # Embedded start: nothing opens.
        embedded = Instance(binary, f"{base}/three", x11, args=["--harbor-embedded"])
        instances.append(embedded)
        check(embedded.wait_for("tabs: launch harbor-embedded restored=false"), "embedded start logs no restore")
        check(embedded.wait_for("startup: didFinishLaunching 完了"), "embedded start finishes launching")
        check("pane: shell" not in embedded.log(), "embedded start opens no window")

        # The first instance's log, recreated above, and the launch order of a
        # fresh one (kept by the e2e-free third instance's root).
        # The probes follow one another, each a second late at least: on a
        # loaded machine eight of them after a slow start take well over 15 s.
        check(first.wait_for("startup: main-lag t+4s", LAG_WAIT), "first instance keeps probing main-thread lag")
        check(embedded.wait_for("startup: main-lag t+8s", LAG_WAIT), "lag probes run to t+8s")
        missing = ordered(embedded.log(), [t for t in TICKS if "tabs:" not in t])
        check(missing is None, f"ticks in order (first missing: {missing})")

        # The first launch's order, read before the log was deleted, is
        # checked on a fourth, plain instance.
        plain = Instance(binary, f"{base}/four", x11)
        instances.append(plain)
        check(plain.wait_for("startup: main-lag t+8s", LAG_WAIT), "plain instance reaches t+8s")
        missing = ordered(plain.log(), TICKS)
        check(missing is None, f"plain instance: launch order (first missing: {missing})")

        # By now the delayed starts (3 s) have come due in the first instance.
        started_e2e = [s for s in E2E_NEVER if s in e2e.log()]
        check(not started_e2e, f"e2e instance starts no remote, notch, reaper or Codex sync ({started_e2e})")
        check("CodexTUISettings.sync" in plain.log(), "a plain instance does sync Codex settings")

        # SIGTERM quits through the event loop.
        plain.proc.send_signal(signal.SIGTERM)
        try:
            rc = plain.proc.wait(timeout=CEILING)
        except subprocess.TimeoutExpired:
            rc = None
        check(rc == 0, f"SIGTERM quits with status 0 (rc={rc})")
        check("app: signal 15" in plain.log() and "app: quit" in plain.log(), "quit is logged")
    finally:
        for inst in instances:
            inst.stop()
        if failures:
            for inst in instances:
                print(f"--- debug log of {inst.root}", file=sys.stderr)
                print(inst.log(), file=sys.stderr)
        shutil.rmtree(base, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
