#!/usr/bin/env python3
"""Where agents are held back in a browser pane (run under `xvfb-run -a`):
a key the user typed in a terminal of the window, or comment mode, makes
click and press answer "user-typing" while observing goes on; a pane in a
tab not shown answers a screenshot with "not-renderable"; an agent's pane
rebuilt from a saved layout comes back as the user's (observe only); an
open that would make a ninth browser pane answers "busy", while the agent
whose tab has its pane still reuses it.

    xvfb-run -a python3 Tests/EndToEnd/x11_agent_browser_gates_check.py
"""
import copy
import os
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_restore import saved_leaves  # noqa: E402
from x11_agent_browser_check import Agent, run  # noqa: E402
from x11check import check, wait  # noqa: E402

TYPING = "the user is typing in this window"
COMMENTING = "the user is commenting on elements of this page"
OFFSCREEN = "pane is offscreen or the web process died"


def typing_checks(app, agent, pane):
    for verb in (["click", "--ref", "e1"], ["press", "--key", "Tab"]):
        refused = agent(verb[0], "--pane", pane, *verb[1:], by_user=True)
        check(refused.get("error") == "user-typing" and refused.get("message") == TYPING,
              f"{verb[0]} right after a key of the user answers user-typing ({refused})")
    read = agent("read", "--pane", pane, by_user=True)
    check(read.get("ok") is True, f"observing goes on while the user types ({read})")
    # Two seconds after the last key the agent acts again.
    check(wait(lambda: agent("press", "--pane", pane, "--key", "Tab").get("ok") is True, 30),
          "press works once the user has stopped typing")

    check(app.call("browserComment", cliID=pane, on=True).get("comment") is True, "comment mode on")
    refused = agent("click", "--pane", pane, "--ref", "e1")
    check(refused.get("error") == "user-typing" and refused.get("message") == COMMENTING,
          f"click in comment mode answers user-typing ({refused})")
    snap = agent("snapshot", "--pane", pane)
    check('[e1] button "Go"' in snap.get("text", ""), f"snapshot works in comment mode ({snap})")
    app.call("browserComment", cliID=pane, on=False)
    clicked = agent("click", "--pane", pane, "--ref", "e1")
    check(clicked.get("text") == "clicked e1", f"click works again after comment mode ({clicked})")


def hidden_tab_checks(app, agent, source, pane):
    tab = app.call("newTab")
    check("id" in tab, f"a second tab ({tab})")
    hidden = agent("screenshot", "--pane", pane)
    check(hidden.get("error") == "not-renderable" and hidden.get("message") == OFFSCREEN
          and hidden.get("pane") == pane, f"a pane in a tab not shown is not renderable ({hidden})")
    app.call("selectTab", id=source)
    shown = agent("screenshot", "--pane", pane)
    check(shown.get("path", "").endswith(".png"), f"shown again, it gives a screenshot ({shown})")
    return tab


def restored_checks(app, agent):
    """The agent's pane saved and rebuilt: its record names no owner and its
    profile is the user's, so it comes back observe-only. Answers the
    rebuilt pane's id."""
    state = app.call("saveState")
    mine = [p for p in saved_leaves(state) if p.get("browser")]
    check(len(mine) == 1 and "agent" not in mine[0], f"the agent's saved browser leaf ({mine})")
    if not mine:
        return None
    leaf = dict(mine[0], paneId=str(uuid.uuid4()).upper())
    window = [dict(copy.deepcopy(state[0][0]), layout={"pane": leaf})]
    built = app.call("restoreTabs", tabs=[window])
    check(built.get("built", 0) >= 1, f"restoreTabs builds a window ({built})")
    restored = app.call("browserState", id=leaf["paneId"])
    cli = restored.get("cliID") or ""
    check(len(cli) == 16 and restored.get("agentOwned") is False and restored.get("ephemeral") is False,
          f"the rebuilt pane can be named and asks its pane who owns it ({restored})")
    check(wait(lambda: (app.call("browserState", id=leaf["paneId"]).get("tabs") or [{}])[0].get("title") == "Form"),
          "the rebuilt pane loads the page")
    read = agent("read", "--pane", cli)
    check(read.get("ok") is True, f"read works on the rebuilt pane ({read})")
    click = agent("click", "--pane", cli, "--ref", "e1")
    check(click.get("error") == "not-owned", f"the rebuilt pane is the user's ({click})")
    return leaf["paneId"]


def busy_checks(app, agent, source, tab, pane):
    def browsers():
        return sum(1 for p in saved_leaves(app.call("saveState")) if p.get("browser"))
    while browsers() < 8:
        if not app.call("openBrowser", id=source).get("ok"):
            break
    check(browsers() == 8, f"eight browser panes ({browsers()})")
    other = Agent(app, tab["id"], agent.cli, agent.root, agent.socket)
    busy = other("open")
    check(busy.get("error") == "busy" and busy.get("message") == "too many browser panes (max 8)",
          f"a ninth browser pane answers busy ({busy})")
    again = agent("open")
    check(again.get("ok") is True and again.get("pane") == pane, f"the agent's own pane is still reused ({again})")


def checks(base, app, source, agent):
    opened = agent("open", "--url", f"{base}/form.html")
    pane = opened.get("pane", "")
    check(opened.get("ok") is True and len(pane) == 16, f"open ({opened})")
    snap = agent("snapshot", "--pane", pane)
    check('[e1] button "Go"' in snap.get("text", ""), f"snapshot ({snap})")
    typing_checks(app, agent, pane)
    tab = hidden_tab_checks(app, agent, source, pane)
    restored_checks(app, agent)
    busy_checks(app, agent, source, tab, pane)


if __name__ == "__main__":
    sys.exit(run(checks))
