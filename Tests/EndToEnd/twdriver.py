#!/usr/bin/env python3
"""Drives a running tarnwick through its test socket (standard library only).

As a library:
    app = App.start()              # a test instance with its own folders
    app.call("panes")              # -> {"panes": [...]}
    app.call("type", id=pane, text="echo hi\\r")
    app.stop()

By hand:
    python3 Tests/EndToEnd/twdriver.py SOCKET '{"cmd":"panes"}'

The program is $TARNWICK_BIN, else build/Sources/Tarnwick/tarnwick. It runs
offscreen unless $DISPLAY is a virtual X server (scripts/with-xvfb.sh or
`xvfb-run -a`) or QT_QPA_PLATFORM=xcb asks for X: never on a developer's own
display.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from appfiles import LOG_BYTES, RECORD_BYTES, SETTINGS_BYTES, read_text
from waits import CEILING, WaitTimeout, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BIN = os.path.join(HERE, "..", "..", "build", "Sources", "Tarnwick", "tarnwick")


def request(path, payload, timeout=10.0):
    """Sends raw bytes (or a dict as one JSON line) and returns the reply bytes."""
    if isinstance(payload, dict):
        payload = (json.dumps(payload) + "\n").encode()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall(payload)
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    return b"".join(chunks)


# The start of a stand-in `claude` script: it records its session as Claude
# Code does ($CLAUDE_CONFIG_DIR/sessions/PID.json with the process's start
# ticks, session id from $FAKE_SID), so the app verifies it as this process's.
CLAUDE_SESSION_PRELUDE = r'''#!/usr/bin/env python3
import json, os, sys
conf, sid, pid = os.environ["CLAUDE_CONFIG_DIR"], os.environ["FAKE_SID"], os.getpid()
with open(f"/proc/{pid}/stat") as f:
    ticks = f.read().rsplit(")", 1)[1].split()[19]
os.makedirs(f"{conf}/sessions", exist_ok=True)
with open(f"{conf}/sessions/{pid}.json", "w") as f:
    json.dump({"pid": pid, "sessionId": sid, "cwd": os.getcwd(), "procStart": ticks, "status": "idle"}, f)
'''


def agent_root(programs):
    """A root folder for App.start with a home whose zsh prompt is "tw$ "
    and a bin folder of executable scripts, by name."""
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/home", mode=0o700)
    os.makedirs(f"{root}/bin")
    with open(f"{root}/home/.zshrc", "w") as f:
        f.write("PS1='tw$ '\n")
    for name, text in programs.items():
        with open(f"{root}/bin/{name}", "w") as f:
            f.write(text)
        os.chmod(f"{root}/bin/{name}", 0o700)
    return root


def system_programs(folder, names):
    """`folder` with links to the named programs of /usr/bin and /bin, to
    stand for those folders on a check's PATH: they may hold agents
    installed for everyone (a real codex would start its app server)."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        found = shutil.which(name, path="/usr/bin:/bin")
        if found is None:
            raise AssertionError(f"{name} is missing from /usr/bin and /bin")
        os.symlink(found, os.path.join(folder, name))
    return folder


def mark_onboarding_seen(conf):
    """Sets "onboardingCompleted" in a settings file (made when missing), so
    the first-run window does not cover the checks' windows."""
    os.makedirs(os.path.dirname(conf), mode=0o700, exist_ok=True)
    try:
        lines = read_text(conf, SETTINGS_BYTES).splitlines()
    except FileNotFoundError:
        lines = []
    except OSError:
        # A pipe or a device a test put there is left for the application.
        return
    if any(line.strip().startswith("onboardingCompleted=") for line in lines):
        return
    if "[General]" in lines:
        lines.insert(lines.index("[General]") + 1, "onboardingCompleted=true")
    else:
        lines = ["[General]", "onboardingCompleted=true", ""] + lines
    with open(conf, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def virtual_display(env):
    """Whether env's DISPLAY is an X server a test wrapper started."""
    return (env.get("DISPLAY") == env.get("TARNWICK_XVFB_DISPLAY")
            or "/xvfb-run." in env.get("XAUTHORITY", ""))


class App:
    def __init__(self, root, binary, env, proc):
        self.root, self.binary, self.env, self.proc = root, binary, env, proc
        self.socket = env["TARNWICK_TEST_SOCKET"]

    @classmethod
    def start(cls, second=True, keeper_dir=None, args=(), extra_env=None, root=None, wait=True, onboarding=False):
        """`onboarding`: leave the settings as they are, so a first launch
        shows the onboarding window (otherwise it is marked as seen)."""
        binary = os.environ.get("TARNWICK_BIN", DEFAULT_BIN)
        root = root or tempfile.mkdtemp(prefix="tw-e2e-")
        for d in ("home", "data", "config", "state", "run", "sock"):
            os.makedirs(os.path.join(root, d), mode=0o700, exist_ok=True)
        if not onboarding:
            mark_onboarding_seen(f"{root}/config/tarnwick/tarnwick.conf")
        # The caller's renderer choice passes; other TARNWICK_ variables
        # (sockets, test switches) belong to the caller's own instance.
        env = {k: v for k, v in os.environ.items()
               if (k == "TARNWICK_RENDERER" or not k.startswith(("TARNWICK_", "FENNICK_"))) and k != "ZDOTDIR"}
        env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data", XDG_CONFIG_HOME=f"{root}/config",
                   XDG_STATE_HOME=f"{root}/state", XDG_RUNTIME_DIR=f"{root}/run", SHELL="/bin/sh",
                   TARNWICK_DEBUG="1", TARNWICK_TEST_SOCKET=f"{root}/sock/test.sock")
        if second:
            env["TARNWICK_E2E_SECOND"] = "1"
        if keeper_dir:
            env["TARNWICK_E2E_KEEPER_DIR"] = keeper_dir
        # Windows go to a virtual X server only: one scripts/with-xvfb.sh or
        # xvfb-run started, or the caller's explicit xcb (the X11 checks'
        # registration, under with-xvfb.sh). Anything else, a developer's own
        # display included, runs offscreen.
        if env.get("DISPLAY") and (virtual_display(os.environ) or env.get("QT_QPA_PLATFORM") == "xcb"):
            env["QT_QPA_PLATFORM"] = "xcb"
        else:
            env.pop("DISPLAY", None)
            env["QT_QPA_PLATFORM"] = "offscreen"
        env.update(extra_env or {})
        env = {k: v for k, v in env.items() if v is not None}
        proc = subprocess.Popen([binary, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        app = cls(root, binary, env, proc)
        if wait:
            app.wait_listening()
        return app

    def wait_listening(self, timeout=CEILING):
        """Until the test socket answers and the launch has finished, the
        services it starts once the first window is on screen included."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise RuntimeError(f"tarnwick exited with {self.proc.returncode}\n{self.log()}")
            try:
                self.call("panes", timeout=1.0)
                if "launch: after first window done" in self.log():
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise RuntimeError(f"no finished launch behind {self.socket}\n{self.log()}")

    def call(self, cmd, timeout=10.0, **fields):
        reply = request(self.socket, {"cmd": cmd, **fields}, timeout)
        return json.loads(reply)

    def hook_tool(self):
        """The tarnwick-hook built beside this binary."""
        return os.path.normpath(os.path.join(os.path.dirname(self.binary), "..", "TarnwickHook", "tarnwick-hook"))

    def hook_socket(self):
        """The hook server's socket, once the launch log names it."""
        lines = wait_for(lambda: [l for l in self.log().splitlines() if "launch: HookServer.start /" in l], CEILING,
                         "the hook server")
        return lines[0].split("launch: HookServer.start ", 1)[1].strip()

    def wait_log(self, text, timeout=CEILING):
        """Until the debug log holds `text`: a thread of its own writes the
        log, so a line about what just happened may still be on its way."""
        try:
            wait_for(lambda: text in self.log(), timeout, f"{text!r} in the debug log")
        except WaitTimeout as e:
            raise WaitTimeout(f"{e}; the log ends: {self.log()[-4000:]}") from None

    def log(self):
        try:
            return read_text(f"{self.root}/state/tarnwick/debug.log", LOG_BYTES)
        except FileNotFoundError:
            return "(no debug log)"
        except OSError as e:
            return f"(debug log unreadable: {e})"

    def first_pane(self, timeout=CEILING):
        def ready():
            panes = self.call("panes")["panes"]
            return panes[0] if panes and panes[0]["tty"] else None
        return wait_for(ready, timeout, "a pane with a tty")

    def wait_screen(self, pane_id, predicate, timeout=CEILING, what="the expected text"):
        seen = [[]]

        def matched():
            seen[0] = self.call("screen", id=pane_id)["lines"]
            return predicate(seen[0])
        try:
            wait_for(matched, timeout, f"{what} on pane {pane_id}'s screen")
        except AssertionError as e:
            raise type(e)(f"{e}; screen: {seen[0]}") from None
        return seen[0]

    def restart(self, second=False):
        """Stops this instance and starts another on the same folders (a
        normal instance unless `second`)."""
        self.stop(remove=False)
        return App.start(second=second, root=self.root)

    def stop(self, failed=False, remove=True):
        if failed:
            print(f"--- debug log of {self.root}\n{self.log()}", file=sys.stderr)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        # The app's session holds its shells and keepers: end them all.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.proc.poll() is None:
            self.proc.wait()
        if remove:
            self.kill_keepers()
            shutil.rmtree(self.root, ignore_errors=True)

    def keeper_sessions_dirs(self):
        dirs = [f"{self.root}/data/tarnwick/keeper/s"]
        if self.env.get("TARNWICK_E2E_KEEPER_DIR"):
            dirs.append(self.env["TARNWICK_E2E_KEEPER_DIR"] + "/s")
        return dirs

    def keeper_meta(self, keeper_id):
        """The session's meta file ("pid", "keeperPid", ...), or None."""
        for d in self.keeper_sessions_dirs():
            try:
                return json.loads(read_text(f"{d}/{keeper_id}.json", RECORD_BYTES))
            except (OSError, ValueError):
                continue
        return None

    def kill_keepers(self):
        """Keepers run in sessions of their own and outlive the app: end those
        this instance's folders name, with their shells."""
        for d in self.keeper_sessions_dirs():
            try:
                names = os.listdir(d)
            except OSError:
                continue
            for name in names:
                if not name.endswith(".json"):
                    continue
                meta = self.keeper_meta(name[:-5]) or {}
                keeper, shell = meta.get("keeperPid"), meta.get("pid")
                # The shell's session first (its background jobs get no hangup
                # from a killed shell), then the shell, while its keeper still
                # owns it.
                if isinstance(shell, int) and shell > 1 and parent_of(shell) == keeper:
                    for member in session_members(shell):
                        kill_verified(member, lambda pid: session_of(pid) == shell)
                kill_verified(shell, lambda pid: parent_of(pid) == keeper)
                kill_verified(keeper, lambda pid: keeper_session_of(pid) == name[:-5])


def kill_verified(pid, belongs):
    """SIGKILL to `pid` only while `belongs(pid)` holds. A meta file's ids may
    be stale (a keeper killed outright leaves its file behind), and with ids
    wrapping at 32768 a busy machine soon gives them to other processes,
    another test's among them. Through a pidfd: a process alive when the
    signal goes was alive when it was checked, so the check was of it."""
    if not isinstance(pid, int) or pid <= 1:
        return
    try:
        fd = os.pidfd_open(pid)
    except OSError:
        return
    try:
        if belongs(pid):
            signal.pidfd_send_signal(fd, signal.SIGKILL)
    except OSError:
        pass
    finally:
        os.close(fd)


def stat_field(pid, index):
    """A number of /proc/PID/stat after the command's name (0 the state), else None."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            return int(f.read().rsplit(")", 1)[1].split()[index])
    except (OSError, IndexError, ValueError):
        return None


def parent_of(pid):
    return stat_field(pid, 1)


def session_of(pid):
    return stat_field(pid, 3)


def session_members(sid):
    """The processes of session `sid` but its leader."""
    return [int(p) for p in os.listdir("/proc") if p.isdigit() and int(p) != sid and session_of(int(p)) == sid]


def keeper_session_of(pid):
    """The session id a keeper process was started for, else None."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().decode(errors="replace").split("\0")
    except OSError:
        return None
    if not args or "tarnwick-keeper" not in os.path.basename(args[0]) or "--session" not in args[:-1]:
        return None
    return args[args.index("--session") + 1]


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    sys.stdout.write(request(argv[1], argv[2].encode() + b"\n").decode(errors="replace"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
