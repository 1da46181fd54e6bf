"""What every X11 check shares: the pass/fail ledger, polling, xdotool and a
window manager."""
import contextlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from appfiles import SETTINGS_BYTES, read_text  # noqa: E402
from waits import CEILING, poll, wait_for  # noqa: E402,F401

# Each failed check's description, in order; a script exits 1 when any.
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def wait(predicate, timeout=CEILING):
    """The predicate's first truthy value, else its last: for check(wait(...), what)."""
    return poll(predicate, timeout, 0.1)


def conf_value(root, key):
    """A key of the settings file of an instance whose folders are under root."""
    try:
        text = read_text(f"{root}/config/tarnwick/tarnwick.conf", SETTINGS_BYTES)
    except OSError:
        return None
    for line in text.splitlines():
        if line.startswith(key + "="):
            return line.split("=", 1)[1].strip()
    return None


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def pointer_at(x, y):
    """Moves the pointer and waits until the server has it there (xdotool's
    own --sync never returns when the pointer is there already)."""
    x, y = int(x), int(y)
    xdotool("mousemove", str(x), str(y))
    want = ("x:%d" % x, "y:%d" % y)
    return wait(lambda: tuple(xdotool("getmouselocation").split()[:2]) == want)


def start_ibus():
    """A session bus of its own and an ibus daemon on it: (env, daemon).
    The Qt programs started with env compose through ibus."""
    env = dict(os.environ)
    out = subprocess.run(["dbus-launch", "--sh-syntax"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "=" in line and line.split("=", 1)[0].startswith("DBUS_SESSION_BUS_"):  # ADDRESS, PID
            key, value = line.rstrip(";").split("=", 1)
            env[key] = value.strip("'")
    env.update(QT_IM_MODULE="ibus", XMODIFIERS="@im=ibus")
    daemon = subprocess.Popen(["ibus-daemon", "-x", "-r", "--panel=disable"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return env, daemon


def stop_ibus(env, daemon):
    subprocess.run(["ibus", "exit"], env=env, capture_output=True)
    if daemon.poll() is None:
        daemon.kill()
    daemon.wait(timeout=5)
    # The session bus dbus-launch started.
    if env.get("DBUS_SESSION_BUS_PID", "").isdigit():
        try:
            os.kill(int(env["DBUS_SESSION_BUS_PID"]), 15)
        except OSError:
            pass


class Clipboard:
    """xclip serving one target on the CLIPBOARD until replaced (-quiet keeps
    it in the foreground: it runs while it owns the selection)."""

    def __init__(self):
        self.proc = None

    def put(self, data, target="UTF8_STRING"):
        raw = data.encode() if isinstance(data, str) else data
        self.stop()
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(raw)
        self.proc.stdin.close()
        # The data itself, not the target: the previous owner offered it too.
        wait(lambda: self.read(target) == raw)

    @staticmethod
    def read(target="UTF8_STRING"):
        return subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], capture_output=True).stdout

    @staticmethod
    def text():
        return Clipboard.read().decode(errors="replace")

    def stop(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            self.proc = None


def start_openbox():
    """Starts openbox and returns once it manages the screen: a window mapped
    while it is still starting may never be shown."""
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0),
          "openbox manages the screen")
    return wm


@contextlib.contextmanager
def openbox():
    """A window manager for the checks that need one (minimum sizes, closing
    by request, focus), stopped when the block ends."""
    wm = start_openbox()
    try:
        yield
    finally:
        wm.terminate()
        wm.wait()
