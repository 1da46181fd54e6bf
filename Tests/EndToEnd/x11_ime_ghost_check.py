#!/usr/bin/env python3
"""Pinyin composition through ibus in a tarnwick pane over zsh (run under
`xvfb-run -a`): while the input method composes nothing reaches the shell
and the history ghost is hidden; the commit reaches the shell and the ghost
comes back for the longer line. Exits 77 (skipped) when ibus or its Pinyin
engine is not installed, 1 inside CI.

    xvfb-run -a python3 Tests/EndToEnd/x11_ime_ghost_check.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from needs import missing  # noqa: E402
from twdriver import App  # noqa: E402
from x11check import check, failures, start_ibus, stop_ibus, wait, xdotool  # noqa: E402

NIHAO = "\u4f60\u597d"


def sh(*args, env=None):
    return subprocess.run(list(args), capture_output=True, text=True, env=env).stdout.strip()


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    if not (shutil.which("ibus-daemon") and shutil.which("dbus-launch") and shutil.which("zsh")
            and os.path.exists("/usr/share/ibus/component/libpinyin.xml")):
        return missing("ibus, its Pinyin engine, dbus-launch or zsh", "ibus ibus-libpinyin dbus-x11 zsh")
    env, daemon = start_ibus()
    ime_env = {k: env[k] for k in ("QT_IM_MODULE", "XMODIFIERS", "DBUS_SESSION_BUS_ADDRESS")}
    ime_env["SHELL"] = "/usr/bin/zsh"
    root = tempfile.mkdtemp(prefix="tw-ime-")
    os.makedirs(f"{root}/home", mode=0o700)
    os.makedirs(f"{root}/data/tarnwick", mode=0o700)
    with open(f"{root}/home/.zshrc", "w") as f:
        f.write("PS1='tw$ '\n")
    with open(f"{root}/data/tarnwick/history.txt", "w") as f:
        f.write(f"echo tw-gh{NIHAO} done\n")
    app = None
    ok = False
    try:
        wait(lambda: sh("ibus", "engine", "xkb:us::eng", env=env) is not None
             and sh("ibus", "engine", env=env) == "xkb:us::eng")
        # The pane's HOME and XDG_CONFIG_HOME are the check's own, where the
        # input method's address file is not: Qt reads the address from a
        # file only, so write one and name it.
        address_file = f"{root}/ibus-address"
        with open(address_file, "w") as f:
            f.write(f"IBUS_ADDRESS={sh('ibus', 'address', env=env)}\nIBUS_DAEMON_PID={daemon.pid}\n")
        ime_env["IBUS_ADDRESS_FILE"] = address_file
        app = App.start(root=root, extra_env=ime_env)
        pane = app.first_pane()["id"]
        app.wait_screen(pane, lambda ls: bool(ls) and ls[-1].rstrip().endswith("tw$"))
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        xdotool("windowfocus", "--sync", window)
        time.sleep(0.5)
        menu = lambda: app.call("probe", id=pane)["menu"]
        line = lambda: next((l.rstrip() for l in reversed(app.call("screen", id=pane)["lines"]) if l.strip()), "")
        xdotool("type", "--delay", "60", "echo tw-gh")
        check(wait(lambda: menu()["ghost"] == f"{NIHAO} done" and not menu()["ghostHidden"]),
              f"the history ghost shows ({menu()})")
        sh("ibus", "engine", "libpinyin", env=env)
        xdotool("type", "--delay", "120", "nihao")
        time.sleep(1)
        check(line() == "tw$ echo tw-gh", f"nothing reaches the shell while composing ({line()!r})")
        check(menu()["ghostHidden"] or not menu()["ghost"], f"the ghost hides while composing ({menu()})")
        xdotool("key", "space")
        check(wait(lambda: line() == f"tw$ echo tw-gh{NIHAO}"), f"the commit reaches the shell ({line()!r})")
        check(wait(lambda: menu()["ghost"] == " done" and not menu()["ghostHidden"]),
              f"the ghost comes back after the commit ({menu()})")
        ok = not failures
    finally:
        if app:
            app.stop(failed=not ok)
        stop_ibus(env, daemon)
    print("PASS" if not failures else f"FAIL ({len(failures)})")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
