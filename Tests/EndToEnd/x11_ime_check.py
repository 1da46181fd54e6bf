#!/usr/bin/env python3
"""Pinyin composition through ibus in ansiloom-term under a real X server
(run under `xvfb-run -a`): nothing reaches the program while the input
method composes, and the committed characters arrive as UTF-8. Exits 77
(skipped) when ibus or its Pinyin engine is not installed, 1 inside CI.

    xvfb-run -a env ANSILOOM_TERM=... python3 Tests/EndToEnd/x11_ime_check.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from needs import missing  # noqa: E402
from waits import poll  # noqa: E402
from x11check import start_ibus, stop_ibus  # noqa: E402


def sh(*args, env=None):
    return subprocess.run(list(args), capture_output=True, text=True, env=env).stdout.strip()


def read(path):
    try:
        with open(path) as f:
            return bytes.fromhex(f.read())
    except (OSError, ValueError):
        return b""


def main():
    term = os.environ.get("ANSILOOM_TERM")
    if not os.environ.get("DISPLAY") or not term:
        print("needs an X display and ANSILOOM_TERM", file=sys.stderr)
        return 2
    if not (shutil.which("ibus-daemon") and shutil.which("dbus-launch")
            and os.path.exists("/usr/share/ibus/component/libpinyin.xml")):
        return missing("ibus, its Pinyin engine or dbus-launch", "ibus ibus-libpinyin dbus-x11")
    env, daemon = start_ibus()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "ime.log")
        proc = None
        try:
            # The daemon is up once it names the engine it was given (the
            # setting command's own status is 1 even when it worked).
            poll(lambda: sh("ibus", "engine", "libpinyin", env=env) is not None
                 and sh("ibus", "engine", env=env) == "libpinyin", step=0.2)
            logger = "python3 %s 0 %s" % (os.path.join(HERE, "key_logger.py"), log)
            proc = subprocess.Popen([term, "-e", logger], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            def logger_ready():
                found = sh("xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)).split()
                if found and os.path.exists(log + ".ready") and \
                        sh("xdotool", "getwindowname", found[0]) == "key-logger ready":
                    return found
                return None
            window = poll(logger_ready, step=0.2)
            if not window:
                raise RuntimeError("the key logger's window never showed")
            sh("xdotool", "windowfocus", "--sync", window[0])
            time.sleep(0.5)  # the input context's focus-in reaches the daemon: nothing shows it from here
            sh("ibus", "engine", "libpinyin", env=env)
            sh("xdotool", "type", "--delay", "120", "nihao")
            time.sleep(1)  # room for bytes that must not come while composing
            composing = read(log)
            print(("ok   " if composing == b"" else "FAIL ") + "nothing sent while composing (%r)" % composing)
            if composing:
                failures.append("composing")
            sh("xdotool", "key", "space")
            expected = "\u4f60\u597d".encode()
            committed = poll(lambda: read(log) == expected) and expected or read(log)
            print(("ok   " if committed == expected else "FAIL ") + "commit sends %r (got %r)" % (expected, committed))
            if committed != expected:
                failures.append("commit")
        finally:
            if proc:
                proc.kill()
                proc.wait()
            stop_ibus(env, daemon)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
