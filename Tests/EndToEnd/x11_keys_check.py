#!/usr/bin/env python3
"""Keys typed with xdotool into ansiloom-term under a real X server (run under
`xvfb-run -a`) reach a program that asked for the kitty keyboard protocol as
its reports, and a program that did not as the legacy bytes; a layout
replaced while the terminal runs (setxkbmap) is seen by the next key.

    xvfb-run -a python3 Tests/EndToEnd/x11_keys_check.py
"""
import os
import subprocess
import sys
import tempfile
from x11check import check, failures, wait, xdotool  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
def read(path):
    try:
        with open(path) as f:
            return bytes.fromhex(f.read())
    except (OSError, ValueError):
        return b""


def run(term, flags, keys, expected, folder, then=None):
    """`then`: (step, keys, expected) run once `expected` has arrived."""
    log = os.path.join(folder, "keys-%d.log" % flags)
    logger = "python3 %s %d %s" % (os.path.join(HERE, "key_logger.py"), flags, log)
    proc = subprocess.Popen([term, "-e", logger], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait(lambda: xdotool("search", "--onlyvisible", "--pid", str(proc.pid)).split())
        if not check(bool(window), "flags %d: the window shows" % flags):
            return
        if not check(wait(lambda: os.path.exists(log + ".ready")), "flags %d: the logger runs" % flags):
            return
        if not check(wait(lambda: xdotool("getwindowname", window[0]) == "key-logger ready"),
                     "flags %d: the terminal has read the flags request" % flags):
            return
        xdotool("windowactivate", "--sync", window[0])
        xdotool("windowfocus", "--sync", window[0])
        xdotool("key", "--delay", "80", *keys)
        got = wait(lambda: read(log) if read(log) == expected else None) or read(log)
        check(got == expected, "flags %d: %s gives %r (got %r)" % (flags, " ".join(keys), expected, got))
        if then and got == expected:
            step, keys, more = then
            step()
            expected += more
            xdotool("key", "--delay", "80", *keys)
            got = wait(lambda: read(log) if read(log) == expected else None) or read(log)
            check(got == expected, "flags %d: then %s gives %r (got %r)" % (flags, " ".join(keys), expected, got))
    finally:
        proc.kill()
        proc.wait()


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    term = os.environ.get("ANSILOOM_TERM")
    if not term or not os.path.exists(term):
        print("ANSILOOM_TERM must name the ansiloom-term binary", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        # xdotool lets Alt go before the letter: the letter's release carries
        # the modifiers held then, none, and a plain letter's release is
        # reported only with all keys.
        run(term, 3, ["ctrl+Return", "shift+a", "Escape", "alt+a", "Up"],
            b"\x1b[13;5u" b"A" b"\x1b[27u" b"\x1b[97;3u" b"\x1b[A" b"\x1b[1;1:3A", folder)
        # The layout's unshifted "1" is the key, "!" its shifted form.
        run(term, 5, ["shift+1"], b"\x1b[49:33;2u", folder)
        run(term, 0, ["shift+a", "Escape", "alt+a", "Up"], b"A" b"\x1b" b"\x1ba" b"\x1b[A", folder)
        # German puts z where the US layout has y: a keymap kept from before
        # the change would report y (121) for the second Ctrl+Z.
        subprocess.run(["setxkbmap", "us"], check=True)
        try:
            run(term, 1, ["ctrl+z"], b"\x1b[122;5u", folder,
                then=(lambda: subprocess.run(["setxkbmap", "de"], check=True), ["ctrl+z"], b"\x1b[122;5u"))
        finally:
            subprocess.run(["setxkbmap", "us"], check=False)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
