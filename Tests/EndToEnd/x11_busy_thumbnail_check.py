#!/usr/bin/env python3
"""A companion's pictures of a pane that draws on its render thread while a
program floods it, from outside: the "gpu" renderer puts the pane on its
render thread; the program retunes palette slot 1 (OSC 4) and then prints
line after line on that background without a pause; a fake companion asks
for pictures. New pictures of the busy pane keep arriving, and they show
the retuned colour, which only the frame's own palette copy carries.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_busy_thumbnail_check.py [TARNWICK_BIN]
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from notch_bridge_check import FakeCompanion  # noqa: E402
from twdriver import App  # noqa: E402
from x11_renderer_check import png_pixels  # noqa: E402
from x11check import check, failures, wait  # noqa: E402

RETUNED = (0x12, 0xA4, 0x56)
FLOOD = r"""printf '\033]4;1;rgb:12/a4/56\007'; while :; do printf '\033[41m%60s\033[0m\n' busy; done"""


def shows_retuned(path):
    try:
        _, _, rows = png_pixels(path)
    except (OSError, AssertionError, ValueError):
        return False
    return any(all(abs(p[i] - RETUNED[i]) <= 2 for i in range(3)) for row in rows for p in row)


def run(app, root):
    pane = app.first_pane()["id"]
    reply = app.call("setRenderer", value="gpu")
    check(reply["panes"] and all(p["metal"] for p in reply["panes"]), "gpu: the pane draws through GL")
    check(wait(lambda: app.call("probe", id=pane)["renderThread"].get("active") == "true"),
          "the pane draws on its render thread")
    app.call("type", id=pane, text=FLOOD + "\r")
    check(wait(lambda: any("busy" in line for line in app.call("screen", id=pane).get("lines", []))),
          "the flood runs")

    companion = FakeCompanion(f"{root}/data/harborlight/bridge.sock")
    companion.accept(timeout=30)
    companion.send(b'{"v":1,"type":"widget.command","app":"h","actionId":"thumbs.start"}\n')
    check(wait(lambda: app.call("notch")["thumbs"]), "pictures on")
    picture = f"{app.call('notch')['thumbsDir']}/{pane}.png"
    check(wait(lambda: os.path.exists(picture)), "a picture of the busy pane")
    check(wait(lambda: shows_retuned(picture)), "the picture shows the retuned palette colour")
    first = os.stat(picture).st_mtime_ns
    check(wait(lambda: os.stat(picture).st_mtime_ns != first and shows_retuned(picture)),
          "a newer picture arrives while the flood goes on, in the same colour")
    check(any("busy" in line for line in app.call("screen", id=pane).get("lines", [])), "the flood still runs")
    app.call("type", id=pane, text="\x03")
    companion.close()


def main():
    if len(sys.argv) > 1:
        os.environ["TARNWICK_BIN"] = sys.argv[1]
    root = tempfile.mkdtemp(prefix="tw-busythumb-")
    app = App.start(second=False, root=root,
                    extra_env={"QT_QPA_PLATFORM": "xcb", "SHELL": "/bin/bash", "TARNWICK_RENDERER": None,
                               "XDG_CACHE_HOME": f"{root}/cache", "HARBORLIGHT_SOCKET": None})
    try:
        run(app, root)
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        app.stop(failed=bool(failures))
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
