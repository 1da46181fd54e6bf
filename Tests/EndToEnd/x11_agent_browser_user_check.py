#!/usr/bin/env python3
"""An agent and the user's own browser pane (run under `xvfb-run -a`): the
launch writes the browser guidance into ~/.claude/CLAUDE.md; the pane the
user opened (driver "openBrowser") has an id the agent can name;
read, snapshot and screenshot work on it, goto, eval and click answer
"not-owned".

    xvfb-run -a python3 Tests/EndToEnd/x11_agent_browser_user_check.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_agent_browser_check import run  # noqa: E402
from x11check import check, wait  # noqa: E402


def checks(base, app, source, agent):
    # The launch tells Claude Code about the browser commands.
    claude_md = f"{app.root}/home/.claude/CLAUDE.md"
    guidance = open(claude_md).read() if os.path.exists(claude_md) else ""
    check("<!-- tarnwick:builtin-browser:begin" in guidance and "browser open --url" in guidance,
          f"the launch writes the browser guidance into CLAUDE.md ({guidance[:80]!r})")
    opened = app.call("openBrowser", id=source, url=f"{base}/form.html")
    user = opened.get("cliID") or ""
    check(len(user) == 16, f"the user's pane has an id for agents ({opened})")
    check(wait(lambda: (app.call("browserState", id=opened.get("pane")).get("tabs") or [{}])[0].get("title")
               == "Form"), "the user's page is loaded")

    read = agent("read", "--pane", user)
    check(read.get("ok") is True and read.get("pane") == user, f"read works on the user's pane ({read})")
    snap = agent("snapshot", "--pane", user)
    check('[e1] button "Go"' in snap.get("text", ""), f"snapshot works on it ({snap})")
    shot = agent("screenshot", "--pane", user)
    check(shot.get("path", "").endswith(".png") and os.path.exists(shot.get("path", "")),
          f"screenshot works on it ({shot})")
    for verb in (["goto", "--url", f"{base}/other.html"], ["eval", "--js", "1"], ["click", "--ref", "e1"]):
        refused = agent(verb[0], "--pane", user, *verb[1:])
        check(refused.get("error") == "not-owned", f"{verb[0]} answers not-owned ({refused})")
    state = app.call("browserState", id=opened.get("pane"))
    check(state.get("url", "").endswith("/form.html"), f"the user's page stays where it was ({state.get('url')})")


if __name__ == "__main__":
    sys.exit(run(checks, lambda root: os.makedirs(f"{root}/home/.claude")))
