#!/usr/bin/env python3
"""The account bar under a real X server, for a person to look at: a pane
running the stand-in `claude` of test_account_bar.py with a signed-in work
account, its bar eligible, its menu open, and not switchable (a token in
the launch's environment), in the dark theme and then the light one.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_account_bar_check.py [OUTDIR]
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_account_bar import prepare  # noqa: E402
from twdriver import App  # noqa: E402
from x11check import check, failures, wait  # noqa: E402


def shot(out, name):
    path = os.path.join(out, name)
    subprocess.run(["import", "-window", "root", path], check=False)
    return path


def screen(app, pane):
    return "".join(app.call("screen", id=pane)["lines"])


def run_agent(app, pane, line):
    before = screen(app, pane).count("stand-in ready")
    app.call("type", id=pane, text=line + "\r")
    check(wait(lambda: screen(app, pane).count("stand-in ready") > before), f"stand-in started by {line!r}")
    return wait(lambda: (lambda b: b if b["visible"] else None)(app.call("accountBar", id=pane)))


def leave(app, pane):
    before = screen(app, pane).count("stand-in gone")
    app.call("type", id=pane, text="/exit\r")
    check(wait(lambda: screen(app, pane).count("stand-in gone") > before), "stand-in left")


def pass_through(app, out, theme):
    app.call("resizewin", w=900, h=520, x=0, y=0, front=True)
    pane = app.first_pane()["id"]
    check(wait(lambda: "tw$" in screen(app, pane)), "prompt shown")
    bar = run_agent(app, pane, "claude")
    check(bool(bar) and bar["model"]["title"] == "Ann \u00b7 Max 5x", f"{theme}: bar shown with the default current")
    shot(out, f"eligible-{theme}.png")
    check(app.call("accountBarOpen", id=pane)["open"], f"{theme}: menu open")
    shot(out, f"menu-{theme}.png")
    app.call("accountBarOpen", id=pane, open=False)
    leave(app, pane)
    bar = run_agent(app, pane, "ANTHROPIC_AUTH_TOKEN=x claude")
    check(bool(bar) and bar["badge"] == "Not switchable", f"{theme}: not switchable")
    shot(out, f"not-switchable-{theme}.png")
    leave(app, pane)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-account-bar-")
    os.makedirs(out, exist_ok=True)
    root = os.path.realpath(tempfile.mkdtemp(prefix="tw-x11-"))
    env = prepare(root, extras=["work"])
    app = App.start(root=root, extra_env=env)
    try:
        pass_through(app, out, "dark")
        app.stop(remove=False)
        with open(os.path.join(root, "config", "tarnwick", "tarnwick.conf"), "a") as f:
            f.write("\n[General]\ntheme=velmLight\n")
        app = App.start(root=root, extra_env=env)
        pass_through(app, out, "light")
    finally:
        app.stop(failed=bool(failures))
    print(f"screenshots in {out}")
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
