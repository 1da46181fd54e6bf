"""What every X11 check shares: the pass/fail ledger, polling, and xdotool."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def pointer_at(x, y):
    """Moves the pointer and waits until the server has it there (xdotool's
    own --sync never returns when the pointer is there already)."""
    x, y = int(x), int(y)
    xdotool("mousemove", str(x), str(y))
    want = ("x:%d" % x, "y:%d" % y)
    return wait(lambda: tuple(xdotool("getmouselocation").split()[:2]) == want)
