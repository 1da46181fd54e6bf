#!/usr/bin/env python3
"""A narrow pane's header under a real X server: a pane about 300 pixels wide
in a git repository with a long folder and branch runs a stand-in agent that
sets a long title. Its title, subtitle (folder, branch icon, branch) and the
header's buttons never overlap; the title stays centred and is cut at its
end, the subtitle in its middle. Screenshots of the window are kept.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_pane_header_check.py [OUTDIR]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App, agent_root  # noqa: E402
from x11check import check, failures, wait  # noqa: E402

TITLE = "Refactor the session keeper replay pump for restored panes"
# A stand-in agent: sets a long terminal title, then waits for "q".
FAKE_CLAUDE = ("#!/bin/sh\nprintf '\\033]0;%s\\007' '" + TITLE + "'\necho claude ready\n"
               "while read line; do [ \"$line\" = q ] && break; done\n")
BRANCH = "feature/narrow-pane-header-elision"


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return aw > 0 and bw > 0 and ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def shot(out, name):
    subprocess.run(["import", "-window", "root", os.path.join(out, name)], check=False, timeout=20)


def header_checks(app, pane, width):
    state = app.call("paneButtons", id=pane)
    texts = state["headerTexts"]
    title, sub = texts["title"], texts["subtitle"]
    hx, hy, hw, hh = state["header"]
    print(f"     header {hw} px: title {title['frame']} {title['text']!r}; subtitle {sub['frame']} {sub['text']!r}")
    check(abs(hw - width) <= 12, f"the pane is about {width} px wide ({hw})")
    check(not overlaps(title["frame"], sub["frame"]), "title and subtitle do not overlap")
    shown = [(n, b["frame"]) for n, b in state["buttons"].items() if b["shown"] and n in ("maximize", "close")]
    for name, frame in shown:
        check(not overlaps(title["frame"], frame) and not overlaps(sub["frame"], frame),
              f"the texts stay clear of the {name} button")
    tx, _, tw, _ = title["frame"]
    check(abs((tx + tw / 2) - (hx + hw / 2)) <= 1, "the title keeps the header's centre")
    return title, sub


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="pane-header-check-")
    os.makedirs(out, exist_ok=True)
    root = agent_root({"claude": FAKE_CLAUDE})
    repo = os.path.join(root, "home", "projects", "tarnwick-workspace", "Sources", "Tarnwick", "UI", "Panes")
    os.makedirs(repo)
    git = ["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@example.invalid"]
    subprocess.run(git[:3] + ["init", "-q", "-b", BRANCH], check=True)
    with open(os.path.join(repo, "a.txt"), "w") as f:
        f.write("a\n")
    subprocess.run(git + ["add", "a.txt"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "a"], check=True)
    with open(os.path.join(repo, "a.txt"), "a") as f:
        f.write("changed\n")
    app = App.start(root=root)
    try:
        pane = app.first_pane()["id"]
        app.call("type", id=pane, text=f"cd '{repo}'\r")
        check(bool(wait(lambda: BRANCH in (app.call("paneButtons", id=pane)["headerTexts"] or {})
                        .get("subtitle", {}).get("full", ""))),
              "the header shows the folder's branch")
        app.call("split", id=pane)
        # Window width so that the first of the two panes is 300 px wide.
        width = 900
        for _ in range(4):
            before = app.call("paneButtons", id=pane)["header"][2]
            app.call("resizewin", id=pane, w=width, h=700)
            wait(lambda: app.call("paneButtons", id=pane)["header"][2] != before, timeout=3)
            hw = app.call("paneButtons", id=pane)["header"][2]
            if abs(hw - 300) <= 2:
                break
            width += 2 * (300 - hw)
        app.call("type", id=pane, text=f"PATH={root}/bin:$PATH claude\r")
        app.wait_screen(pane, lambda ls: any("claude ready" in l for l in ls), what="the stand-in agent")
        check(bool(wait(lambda: app.call("paneButtons", id=pane)["headerTexts"]["title"]["full"].endswith(TITLE[-12:]))),
              "the agent's title reaches the header")
        title, sub = header_checks(app, pane, 300)
        check(title["text"].endswith("\u2026") and len(title["text"]) < len(title["full"]),
              f"the long title is cut at its end ({title['text']!r})")
        shot(out, "pane-header-300-agent.png")
        app.call("type", id=pane, text="q\r")
        app.call("type", id=pane, text="printf '\\033]0;vim\\007'\r")
        wait(lambda: app.call("paneButtons", id=pane)["headerTexts"]["title"]["full"] == "vim", timeout=5)
        title, sub = header_checks(app, pane, 300)
        check("\u2026" in sub["text"] and sub["text"].startswith("~/pro") and sub["text"].endswith("*"),
              f"beside a short title the subtitle is cut in its middle ({sub['text']!r})")
        shot(out, "pane-header-300-short-title.png")
    finally:
        app.stop(failed=bool(failures))
        shutil.rmtree(root, ignore_errors=True)
    print(f"screenshots: {out}")
    print(("FAILED: " + "; ".join(failures)) if failures else "all pane header checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
