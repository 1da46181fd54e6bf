#!/usr/bin/env python3
"""The sidebar's quota panel under a real X server: quotas adopted from the
companion's shared file written before launch and the default Claude
identity from ~/.claude.json. Checks the chips (percentages, colours, one
line of three without fillers, chevron up), opening the tiles (sections,
subtitle, chevron down), the outage blink on and off, the add button of a
panel outside a terminal window (log line), and after a relaunch with a
light theme and two extra Claude accounts (one waiting for its sign-in,
one signed in) that the open state was kept, the account rows and menus,
a sign-in (logged stand-in) and removal answered Cancel, Remove (folder
kept) and Remove with the folder. Screenshots of the collapsed and
expanded panel, dark and light, land in OUTDIR for a person to look at.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_quota_panel_check.py [OUTDIR]
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, wait  # noqa: E402

# Nothing at launch may reach a real service or change the outage set.
CLOSED = "http://127.0.0.1:9"
ENV = {"SHELL": "/bin/sh", "TARNWICK_ENDPOINT_STATUS_CLAUDE": CLOSED, "TARNWICK_ENDPOINT_STATUS_OPENAI": CLOSED,
       "TARNWICK_ENDPOINT_CLAUDE_USAGE": CLOSED, "TARNWICK_ENDPOINT_CLOUD": CLOSED, "TARNWICK_CODEX_BIN": "/nonexistent"}


def limit(kind, used, minutes=None, resets=None):
    out = {"kind": kind, "used": used, "severity": ""}
    if minutes:
        out["windowMinutes"] = minutes
    if resets:
        out["resetsAt"] = resets
    return out


def prepare(root):
    now = time.time()
    for d in ("home", "data/harborlight", "config/tarnwick"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    with open(os.path.join(root, "home", ".claude.json"), "w") as f:
        json.dump({"oauthAccount": {"displayName": "Ann", "organizationRateLimitTier": "default_claude_max"}}, f)
    quotas = [
        {"agent": "codex", "auth": "subscription", "fetchedAt": now,
         "limits": [limit("primary", 0.9, 300, now + 3600), limit("secondary", 0.2, 10080, now + 86400 * 3)]},
        {"agent": "claude", "auth": "subscription", "fetchedAt": now,
         "limits": [limit("session", 0.899, 300, now + 1800), limit("weekly_all", 0.3, 10080, now + 86400 * 2)]},
        {"agent": "tarnwick", "auth": "cloud", "fetchedAt": now,
         "limits": [limit("daily", 0.7999, None, now + 3600), limit("monthly", 0.1, None, now + 86400 * 20)]},
    ]
    with open(os.path.join(root, "data", "harborlight", "quota-shared.json"), "w") as f:
        json.dump({"version": 1, "quotas": quotas}, f)


def add_accounts(root):
    """Two extra Claude accounts through the registry's own tool: b waits
    for its sign-in, c is signed in as carl."""
    here = os.path.dirname(os.path.abspath(__file__))
    tool = os.environ.get("TARNWICK_ACCOUNTS_BIN") or os.path.join(
        os.path.dirname(os.environ.get("TARNWICK_BIN", "")), "..", "..", "Tools", "tarnwick-accounts",
        "tarnwick-accounts")
    if not os.path.exists(tool):
        tool = os.path.join(here, "..", "..", "build", "Tools", "tarnwick-accounts", "tarnwick-accounts")
    env = dict(os.environ, HOME=f"{root}/home", XDG_CONFIG_HOME=f"{root}/config", XDG_DATA_HOME=f"{root}/data",
               XDG_STATE_HOME=f"{root}/state")
    for name in ("b", "c"):
        subprocess.run([tool, "claude", "add", name], env=env, check=True, capture_output=True)
    with open(os.path.join(root, "home", ".claude-c", ".claude.json"), "w") as f:
        json.dump({"oauthAccount": {"accountUuid": "uuid-c", "emailAddress": "carl@example.com"}}, f)


def claude_rows(app):
    for section in app.call("quotaPanel").get("sections", []):
        if section["title"] == "CLAUDE":
            return section["rows"]
    return []


def shot(out, name):
    path = os.path.join(out, name)
    subprocess.run(["import", "-window", "root", path], check=False)
    return path


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-quota-panel-")
    os.makedirs(out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tw-quota-e2e-")
    prepare(root)
    app = App.start(extra_env=ENV, root=root)
    try:
        app.first_pane()
        app.call("resizewin", w=1000, h=760, x=0, y=0, front=True)
        panel = wait(lambda: (lambda p: p if len(p.get("chips", [])) == 3 else None)(app.call("quotaPanel")))
        check(bool(panel), f"three chips from the shared file ({app.call('quotaPanel').get('chips')})")
        panel = app.call("quotaPanel")
        chips = {c["agent"]: c for c in panel["chips"]}
        check(panel["visible"] and panel["presentation"] == "collapsed", f"collapsed and shown ({panel['presentation']})")
        check([c["agent"] for c in panel["chips"]] == ["claude", "codex", "tarnwick"], "chips ordered by agent")
        check((chips["claude"]["percent"], chips["claude"]["color"]) == ("89%", "#ffa726ff"), "0.899: 89% in amber")
        check((chips["codex"]["percent"], chips["codex"]["color"]) == ("90%", "#ff6b60ff"), "0.9: 90% in red")
        check((chips["tarnwick"]["percent"], chips["tarnwick"]["color"]) == ("79%", "#ffffffe0"), "0.7999: 79% in ink")
        check(panel["lines"] == [{"chips": [0, 1, 2], "fillers": 0}], f"one line, no fillers ({panel['lines']})")
        check(panel["chevron"] == "up", "chevron up while closed")
        shot(out, "collapsed-dark.png")

        panel = app.call("quotaPanelToggle")
        check(panel["presentation"] == "expanded" and panel["chevron"] == "down", "toggle opens the tiles")
        sections = {s["title"]: s for s in panel["sections"]}
        check(list(sections) == ["CLAUDE", "CODEX", "TARNWICK"], f"sections ({list(sections)})")
        claude = sections.get("CLAUDE", {})
        check(claude.get("subtitle") == "Ann \u00b7 Max" and claude.get("rows") == [], "default identity as subtitle")
        check([t["name"] for t in claude.get("tiles", [])] == ["session", "all models"], "Claude tiles named")
        codex = sections.get("CODEX", {})
        check([len(t["lines"]) for t in codex.get("tiles", [])] == [1, 1], "Codex without credits: one-line dates")
        cloud = sections.get("TARNWICK", {})
        check([t["name"] for t in cloud.get("tiles", [])] == ["today", "this month"], "cloud plan tiles")
        check(all(len(t["lines"]) == 1 for t in cloud.get("tiles", [])), "cloud plan dates on one line")
        shot(out, "expanded-dark.png")

        app.call("outage", agent="codex")
        panel = wait(lambda: (lambda p: p if p["chips"][1]["blinking"] else None)(app.call("quotaPanel")))
        check(bool(panel), "the Codex chip blinks during an outage")
        panel = app.call("quotaPanel")
        check(panel["chips"][1]["tooltip"] == "Codex \u2014 Service disruption", "outage tooltip")
        check(not panel["chips"][0]["blinking"], "the Claude chip does not blink")
        check("disruption" not in json.dumps(panel["sections"]), "the tiles show no outage")
        app.call("outage", agent="off")
        check(wait(lambda: not app.call("quotaPanel")["chips"][1]["blinking"]), "off stops the blink")

        reply = app.call("quotaPanelAction", action="addAccountTapped", detached=True)
        check(reply.get("ok") is True, "add in a panel outside a window is answered")
        check(wait(lambda: "quota: + の窓に TerminalWindowController が無い" in app.log()), "outside a window: logged")
        app.stop(remove=False)

        with open(os.path.join(root, "config", "tarnwick", "tarnwick.conf"), "a") as f:
            f.write("\n[General]\ntheme=velmLight\n")
        add_accounts(root)
        app = App.start(extra_env=ENV, root=root)
        app.first_pane()
        app.call("resizewin", w=1000, h=760, x=0, y=0, front=True)
        panel = wait(lambda: (lambda p: p if p.get("presentation") == "expanded" else None)(app.call("quotaPanel")))
        check(bool(panel), "the open state is kept for the next window")
        panel = app.call("quotaPanel")
        check(panel["chips"][2]["color"] == "#000000e6", f"light theme: ink is black ({panel['chips'][2]['color']})")
        shot(out, "expanded-light.png")

        rows = wait(lambda: (lambda r: r if len(r) == 3 else None)(claude_rows(app))) or claude_rows(app)
        check([r["name"] for r in rows] == ["Ann \u00b7 Max", "Waiting for sign-in\u2026", "carl@example.com"],
              f"account rows ({[r['name'] for r in rows]})")
        if len(rows) == 3:
            default, pending, carl = rows
            check(default["tooltip"] == os.path.join(root, "home", ".claude") and default["menu"] == [],
                  "the default account's row: expanded ~/.claude, no menu")
            check(pending["tooltip"].endswith("claude auth login") and pending["trailing"][0]["action"] == "cancelLogin:",
                  "waiting for sign-in: the command in the tooltip and a cancel button")
            check([m["text"] for m in pending["menu"]] == ["Sign in", "Remove from list\u2026"], "pending menu")
            check([m["text"] for m in carl["menu"]] == ["Remove from list\u2026"], "signed-in menu")
        app.call("quotaPanelAction", action="loginAccount:", account="b")
        check(wait(lambda: "claudeAccounts: login 注入 b" in app.log()), "sign in types the login into a new tab")

        b_dir, c_dir = (os.path.join(root, "home", ".claude-" + n) for n in ("b", "c"))
        reply = app.call("quotaPanelAction", action="removeAccount:", account="c", answer="cancel", deleteDir=True)
        check(reply.get("alert") == "Remove carl@example.com from the list?", f"alert names the identity ({reply})")
        check(len(claude_rows(app)) == 3 and os.path.isdir(c_dir), "Cancel changes nothing")
        app.call("quotaPanelAction", action="removeAccount:", account="b", deleteDir=False)
        check(wait(lambda: len(claude_rows(app)) == 2), "Remove takes b off the list")
        check(os.path.isdir(b_dir), "without the box b's folder stays")
        app.call("quotaPanelAction", action="removeAccount:", account="c", deleteDir=True)
        check(wait(lambda: not os.path.exists(c_dir)), "with the box c's folder is deleted")
        app.call("quotaPanelToggle")
        shot(out, "collapsed-light.png")
    finally:
        app.stop()
    print(f"screenshots in {out}")
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
