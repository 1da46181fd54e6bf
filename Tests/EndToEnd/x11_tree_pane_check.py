#!/usr/bin/env python3
"""Agent tree panes under a real X server (run under `xvfb-run -a`): opened
twice from a shell pane there is one tree pane beside it, titled "Tree: …"
and listed with its source; real clicks on the floating toolbar zoom in,
reset and collapse it (the settings land in tarnwick.conf), a click on the
main card opens its log, and after SIGTERM and a relaunch (in the light
theme) the tree is back on its source with its zoom. A git tree outside any
repository does not open. Screenshots, when a prefix is given, show the tree
in the dark theme, with its log open, and in the light theme.

    xvfb-run -a python3 Tests/EndToEnd/x11_tree_pane_check.py [SCREENSHOT-PREFIX]
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402


def conf(app, key):
    try:
        with open(f"{app.root}/config/tarnwick/tarnwick.conf") as f:
            m = re.search(rf"^{key}=(.*)$", f.read(), re.M)
            return m.group(1).strip() if m else None
    except OSError:
        return None


def trees(app):
    return app.call("agentTrees").get("trees", [])


def click(x, y):
    pointer_at(x, y)
    xdotool("click", "1")


def centre(rect):
    return rect[0] + rect[2] / 2, rect[1] + rect[3] / 2


def shot(prefix, name):
    if prefix:
        subprocess.run(["import", "-window", "root", f"{prefix}-{name}.png"], check=False)
        print(f"screenshot {prefix}-{name}.png")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    prefix = sys.argv[1] if len(sys.argv) > 1 else None
    # A normal instance: the test instance never saves its windows.
    app = App.start(second=False)
    try:
        pane = app.first_pane()["id"]
        for _ in range(2):
            check(app.call("openAgentTree", id=pane) == {"ok": True, "source": pane}, "openAgentTree answers ok")
        listed = wait(lambda: trees(app))
        check(len(listed) == 1, f"one tree pane for two calls ({len(listed)})")
        check(listed and listed[0].get("source") == pane, "the tree names its source")
        tree = listed[0]["id"] if listed else None
        canvas = wait(lambda: (lambda c: c if c.get("ok") and c.get("screen", {}).get("main") else None)(
            app.call("treeCanvas", id=tree)))
        check(bool(canvas), "the canvas shows its main card")
        check((canvas or {}).get("paneTitle", "").startswith("Tree: "), f"titled Tree: … ({(canvas or {}).get('paneTitle')})")
        check(bool(wait(lambda: [r for r in app.call("sidebar")["rows"] if r["title"].startswith("Tree: ")])),
              f"the sidebar shows Tree: … ({[r['title'] for r in app.call('sidebar')['rows']]})")
        check(app.call("openGitTree", id=pane).get("ok") is False, "no git tree outside a repository")
        shot(prefix, "tree-dark")

        bar = canvas["toolbar"]
        check(bar["open"] is True, "the toolbar starts open")
        click(*bar["plus"])
        check(wait(lambda: conf(app, "treeZoom") == "0.9"), f"plus stores 0.9 ({conf(app, 'treeZoom')})")
        check(abs(trees(app)[0]["zoom"] - 0.9) < 1e-9, "the tree reads 90 %")
        bar = app.call("treeCanvas", id=tree)["toolbar"]
        click(*bar["zoom"])
        check(wait(lambda: abs(trees(app)[0]["zoom"] - 1.0) < 1e-9), "the percentage resets to 100 %")
        bar = app.call("treeCanvas", id=tree)["toolbar"]
        click(*bar["toggle"])
        check(wait(lambda: trees(app)[0]["toolbarWidth"] == 44),
              f"the toggle collapses the pill to 44 ({trees(app)[0]['toolbarWidth']})")
        check(wait(lambda: conf(app, "treeToolbarOpen") == "false"), "treeToolbarOpen false is stored")

        main_card = app.call("treeCanvas", id=tree)["screen"]["main"]
        click(*centre(main_card))
        check(wait(lambda: app.call("treeCanvas", id=tree).get("logTarget") == "main"), "the main card opens its log")
        shot(prefix, "log")

        app.stop(remove=False)
        with open(f"{app.root}/config/tarnwick/tarnwick.conf", "a") as f:
            f.write("\n[General]\ntheme=velmLight\n")
        app = App.start(second=False, root=app.root)
        back = wait(lambda: trees(app))
        check(len(back) == 1 and back[0].get("source") == pane, f"the tree is back on its source ({back})")
        check(back and abs(back[0]["zoom"] - 1.0) < 1e-9, "its zoom is kept")
        check(back and back[0]["toolbarOpen"] is False, "its toolbar stays collapsed")
        if back:
            check(bool(wait(lambda: app.call("treeCanvas", id=back[0]["id"]).get("screen", {}).get("main"))),
                  "the restored canvas shows its main card")
        shot(prefix, "tree-light")
    finally:
        app.stop(failed=bool(failures))
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
