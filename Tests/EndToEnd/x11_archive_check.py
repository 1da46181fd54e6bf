#!/usr/bin/env python3
"""The saved conversation over a pane under a real X server with openbox
(run under `xvfb-run -a`), through the test socket and xdotool: the stand-in
`claude` of test_archive.py full-screen in the pane, Ctrl+Shift+F lays its
transcript over the pane with the find bar open (screenshot), typing
searches it, Escape closes the find bar and then the archive, and the next
key reaches the agent.

    xvfb-run -a python3 Tests/EndToEnd/x11_archive_check.py [SHOT.png]
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_archive import FAKE, SESSION, record  # noqa: E402
from twdriver import App, agent_root  # noqa: E402
from x11check import check, failures, start_openbox, wait, xdotool  # noqa: E402


def main():
    shot = sys.argv[1] if len(sys.argv) > 1 else None
    root = agent_root({"claude": FAKE})
    conf = f"{root}/claude-conf"
    os.makedirs(f"{conf}/projects/-tw-home")
    with open(f"{conf}/projects/-tw-home/{SESSION}.jsonl", "w") as f:
        f.write(record(SESSION, "user", "where is the cat?"))
        f.write(record(SESSION, "assistant", "The cat sleeps on the mat."))
    wm = start_openbox() \
        if shutil.which("openbox") else None
    app = App.start(root=root, extra_env={"SHELL": "/usr/bin/zsh"})
    try:
        pane = app.first_pane()["id"]
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        check(bool(window), "the window is shown")
        xdotool("windowactivate", "--sync", window)
        app.wait_screen(pane, lambda lines: any("tw$" in l for l in lines), what="the prompt")
        app.call("type", id=pane, text=f"CLAUDE_CONFIG_DIR={conf} FAKE_SID={SESSION} PATH={root}/bin:$PATH claude\r")
        app.wait_screen(pane, lambda lines: any("claude ready" in l for l in lines), what="the agent")
        check(wait(lambda: any(p["id"] == pane and p.get("agent") == "claude" for p in app.call("panes")["panes"])),
              "claude is detected in the pane")

        def archive():
            return app.call("terminalInput", id=pane, action="archive")

        xdotool("key", "--clearmodifiers", "ctrl+shift+f")
        state = wait(lambda: (lambda a: a if a.get("loaded") and a.get("findVisible") else None)(archive()))
        check(bool(state) and "The cat sleeps on the mat." in state["text"],
              "Ctrl+Shift+F shows the transcript with its find bar open")
        if shot:
            subprocess.run(["import", "-window", window, shot])
        xdotool("type", "--delay", "20", "cat")
        check(wait(lambda: archive().get("selectedText") == "cat"), "typing in the find bar selects a match")
        xdotool("key", "Escape")
        check(wait(lambda: archive().get("findVisible") is False), "Escape closes the find bar first")
        xdotool("key", "Escape")
        check(wait(lambda: archive() == {"open": False}), "a second Escape closes the archive")
        xdotool("type", "z")
        check(wait(lambda: any("typed z" in l for l in app.call("screen", id=pane)["lines"])),
              "the next key reaches the agent")
        app.call("type", id=pane, text="q")
        check(wait(lambda: not app.call("probe", id=pane)["alternate"]), "the agent left the alternate screen")
    finally:
        app.stop(failed=bool(failures))
        if wm:
            wm.terminate()
            wm.wait()
    print("PASS" if not failures else f"FAIL ({len(failures)})")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
