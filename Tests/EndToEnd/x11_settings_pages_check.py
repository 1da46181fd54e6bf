#!/usr/bin/env python3
"""The agents, keyboard, suggestions, cheat sheet, account and about pages of
the settings window under a real X server (run under `xvfb-run -a`), in a
temporary HOME whose ~/.claude/settings.json holds a statusLine and no hooks:
Claude's Connect writes the tarnwick-hook entries and keeps the statusLine,
Disconnect removes them and stores the opt-out; "Automatic" routing writes
its files and shows five role lines; a seeded ledger of 60 entries shows 50;
Ctrl+Alt+Y recorded for New Tab opens a tab; a plain "a" changes nothing;
sign-in through BROWSER and the stand-in service, the callback handed to a
second tarnwick, sign-out; the version line. Screenshots of the six pages.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_settings_pages_check.py [OUTDIR]
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "..", "fixtures", "cloud", "fake_maker_cloud.py")
REFERENCE = 978307200  # seconds from 1970 to 2001


def row(view, key):
    return next((r for r in view.get("rows", []) if r["key"] == key), None)


def view_row(app, key):
    return row(app.call("settingsView"), key)


def reveal(app, key):
    """Scrolls with the wheel until the element is inside the window and
    stays where it is for a moment: under load a scroll or the window's
    placement can still be moving it, and a click at the old place misses."""
    settled = None
    for _ in range(80):
        view = app.call("settingsView")
        r = row(view, key)
        if r is None:
            return None
        fx, fy, fw, fh = view["frame"]
        x, y, w, h = r["rect"]
        if y >= fy + 40 and y + h <= fy + fh - 10:
            if r["rect"] == settled:
                return settled
            settled = r["rect"]
            time.sleep(0.15)
            continue
        settled = None
        # Over the page's left margin: a picker under the pointer would take the wheel.
        pointer_at(fx + 236, fy + fh // 2)
        xdotool("click", "5" if y + h > fy + fh - 10 else "4")
    return row(app.call("settingsView"), key)["rect"]


def click(app, key):
    rect = reveal(app, key)
    if rect is None:
        check(False, f"{key} is on the page")
        return
    x, y, w, h = rect
    pointer_at(x + w // 2, y + h // 2)
    xdotool("click", "1")


def conf_text(root):
    try:
        with open(f"{root}/config/tarnwick/tarnwick.conf", encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def show(app, tab):
    app.call("openSettings", tab=tab)
    return wait(lambda: app.call("settingsView")["tab"] == tab)


def shot(out, name):
    path = f"{out}/settings-{name}.png"
    subprocess.run(["import", "-window", "root", path], check=False)
    print(f"screenshot {path}")


def seed(root):
    home = f"{root}/home"
    os.makedirs(f"{home}/.claude", exist_ok=True)
    with open(f"{home}/.claude/settings.json", "w") as f:
        json.dump({"statusLine": {"type": "command", "command": "my-status"}}, f, indent=2)
    os.makedirs(f"{root}/config/tarnwick", mode=0o700, exist_ok=True)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\ncloudSuggest=true\n")
    os.makedirs(f"{root}/data/tarnwick", mode=0o700, exist_ok=True)
    now = time.time() - REFERENCE
    modes = ["shell_failure", "agent_reply", "nl_command"]
    entries = []
    for i in range(60):  # newest first
        entry = {"id": str(uuid.uuid4()).upper(), "date": now - i * 60, "mode": modes[i % 3],
                 "payload": json.dumps({"n": i}, indent=2)}
        if i % 4 == 1:
            entry["status"] = 429
        elif i % 4 != 0:
            entry["status"] = 200
        entries.append(entry)
    path = f"{root}/data/tarnwick/cloud-ledger.json"
    with os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        json.dump(entries, f)
    # The browser: a script that records the page it was asked to open.
    os.makedirs(f"{root}/bin", exist_ok=True)
    browser = f"{root}/bin/record-browser"
    with open(browser, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> {root}/browser.txt\n")
    os.chmod(browser, 0o755)
    return browser


def agents(app, root, out):
    settings = f"{root}/home/.claude/settings.json"
    check(show(app, "agents"), "the agents page")
    view = app.call("settingsView")
    for key, want, enabled in (("hooks.claude", "notConnected", True), ("hooks.codex", "notFound", False),
                               ("hooks.gemini", "notFound", False)):
        r = row(view, key)
        check(r is not None and r["value"] == want and r["enabled"] == enabled,
              f"{key} {want}, button {'enabled' if enabled else 'disabled'} ({r and (r['value'], r['enabled'])})")
    click(app, "hooks.claude")
    check(wait(lambda: view_row(app, "hooks.claude")["value"] == "connected"), "Connect turns Claude Connected")
    text = open(settings).read()
    check("tarnwick-hook" in text and "my-status" in text, "the hook entries written, the statusLine kept")
    shot(out, "agents")
    click(app, "hooks.claude")
    check(wait(lambda: view_row(app, "hooks.claude")["value"] == "notConnected"), "Disconnect turns it back")
    text = open(settings).read()
    check("tarnwick-hook" not in text and "my-status" in text, "only our entries removed")
    check(wait(lambda: "hookOptOut.claude=true" in conf_text(root)), "hookOptOut.claude stored true")

    click(app, "routing.balanced")
    lines = wait(lambda: (view_row(app, "routing.effect") or {}).get("value"))
    check(lines is not None and len(lines) == 5, f"Automatic shows five role lines ({lines})")
    check(os.path.exists(f"{root}/home/.claude/CLAUDE.md") and "tarnwick:model-routing" in
          open(f"{root}/home/.claude/CLAUDE.md").read(), "the CLAUDE.md block is written")
    click(app, "routing.showFiles")
    files = wait(lambda: [r for r in app.call("settingsView")["rows"] if r["key"].startswith("routing.file.")])
    check(bool(files) and all(r["value"]["path"].startswith("~/") for r in files), "the sheet shows paths with ~")
    check(bool(files) and sum(1 for r in files if r["value"]["blockOnly"]) == 1, "the block-only note once")
    close = view_row(app, "routing.close")
    if close:
        x, y, w, h = close["rect"]
        pointer_at(x + w // 2, y + h // 2)
        xdotool("click", "1")
    check(wait(lambda: not [r for r in app.call("settingsView")["rows"] if r["key"].startswith("routing.file.")]),
          "Close dismisses the sheet")
    click(app, "routing.undo")
    check(wait(lambda: view_row(app, "routing.off")["value"] is True), "Undo selects Leave as is")


def suggestions(app, out):
    check(show(app, "suggest"), "the suggestions page")
    ledger = wait(lambda: [r for r in app.call("settingsView")["rows"] if r["key"].startswith("ledger.")])
    check(ledger is not None and len(ledger) == 50, f"50 of 60 ledger entries ({len(ledger or [])})")
    if ledger:
        modes = [r["value"]["mode"] for r in ledger[:3]]
        check(modes == ["Next step after a failed command", "Agent reply suggestions", "AI invoke"],
              f"newest first, nl_command as AI invoke ({modes})")
        statuses = [r["value"]["status"] for r in ledger[:3]]
        check(statuses == ["no response", "HTTP 429", "HTTP 200"], f"statuses ({statuses})")
    click(app, "ledger.1")
    check(wait(lambda: view_row(app, "ledger.1")["value"]["open"]), "a click opens an entry")
    click(app, "ledger.2")
    check(wait(lambda: view_row(app, "ledger.2")["value"]["open"] and not view_row(app, "ledger.1")["value"]["open"]),
          "opening another closes the first")
    shot(out, "suggest")


def keyboard(app, root, out, terminal):
    check(show(app, "keyboard"), "the keyboard page")
    click(app, "newTab:")
    check(wait(lambda: view_row(app, "newTab:")["value"] == "Press keys…"), "New Tab shows Press keys…")
    xdotool("key", "--clearmodifiers", "ctrl+alt+y")
    check(wait(lambda: view_row(app, "newTab:")["value"] == "Ctrl+Alt+Y"), "Ctrl+Alt+Y recorded")
    check(wait(lambda: "newTab" in conf_text(root) and "keyBindings" in conf_text(root)), "stored under keyBindings")
    shot(out, "keyboard")
    before = view_row(app, "newWindow:")["value"]
    click(app, "newWindow:")
    xdotool("key", "a")
    check(wait(lambda: "keybind: newWindow: refused a key" in app.log()), "a plain a is refused")
    check(view_row(app, "newWindow:")["value"] == before, "and changes nothing")

    tabs = len(app.call("panes").get("panes", []))
    xdotool("windowactivate", "--sync", terminal)
    xdotool("key", "--clearmodifiers", "ctrl+alt+y")
    check(wait(lambda: len(app.call("panes").get("panes", [])) > tabs), "Ctrl+Alt+Y in the terminal opens a tab")
    show(app, "keyboard")
    click(app, "keybind.resetAll")
    check(wait(lambda: view_row(app, "newTab:")["value"] == "Ctrl+Shift+T"), "Reset All brings Ctrl+Shift+T back")


def cheatsheet(app, out):
    check(show(app, "cheatsheet"), "the cheat sheet page")
    view = app.call("settingsView")
    check((row(view, "cheat.5") or {}).get("value") == ["#"], "the AI prompt cap is #")
    # Line editing shows six rows here: its whole-command chords are the
    # focus moves' (see CheatSheetTab.cpp).
    check((row(view, "cheat.19") or {}).get("value") == ["Ctrl+Shift+T"], "New Tab shows Ctrl+Shift+T")
    check((row(view, "cheat.6") or {}).get("value") == ["Home"], "Move to start of line shows Home alone")
    shot(out, "cheatsheet")


def account(app, root, out, env):
    check(show(app, "account"), "the account page")
    click(app, "account.signIn")
    page = wait(lambda: os.path.exists(f"{root}/browser.txt") and open(f"{root}/browser.txt").read().strip())
    check(bool(page) and "/app/connect?" in page, f"Sign in opened the page through BROWSER ({page})")
    if not page:
        return

    class Keep(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args, **kwargs):
            return None

    try:
        urllib.request.build_opener(Keep).open(page.splitlines()[-1])
        callback = None
    except urllib.error.HTTPError as e:
        callback = e.headers.get("Location")
    check(bool(callback) and callback.startswith("tarnwick://auth?"), f"the stand-in answers a callback ({callback})")
    app.call("openSettings", tab="general")
    second = subprocess.run([app.binary, callback], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=60)
    check(second.returncode == 0, "the second tarnwick hands the callback over")
    signed = wait(lambda: (lambda v: v if v["tab"] == "account" and row(v, "account.signOut") else None)(
        app.call("settingsView")))
    check(bool(signed) and row(signed, "account.signOut")["title"] == "a@b.test",
          "the window shows the account page with the e-mail")
    check(bool(signed) and row(signed, "account.sync") is not None, "and the sync switch")
    shot(out, "account")
    click(app, "account.signOut")
    check(wait(lambda: view_row(app, "account.signIn") is not None), "Sign out shows the sign-in row again")


def about(app, root, out):
    check(show(app, "about"), "the about page")
    version = view_row(app, "about.version")
    check(version is not None and version["title"].startswith("Version ") and "(" in version["title"],
          f"the version line ({version and version['title']})")
    queue = f"{root}/data/tarnwick/improve-queue.jsonl"
    with open(queue, "w") as f:
        f.write(json.dumps({"kind": "seeded"}) + "\n")
    click(app, "improveDataSharing")
    check(wait(lambda: "improveDataSharing=false" in conf_text(root)), "improvement sharing off is stored")
    check(wait(lambda: not os.path.exists(queue)), "switching it off deletes the queue file")
    shot(out, "about")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-settings-pages-")
    os.makedirs(out, exist_ok=True)
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    state = {"tokenReply": {"email": "a@b.test", "tier": "pro"}}
    server = subprocess.Popen([sys.executable, STAND_IN, "--state", json.dumps(state)], stdout=subprocess.PIPE,
                              text=True)
    base = "http://127.0.0.1:" + server.stdout.readline().split()[1]
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    browser = seed(root)
    app = App.start(second=False, root=root,
                    extra_env={"SHELL": "/bin/sh", "BROWSER": browser, "TARNWICK_CLOUD_URL": base,
                               "DBUS_SESSION_BUS_ADDRESS": ""})
    try:
        check(wait(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0), "openbox runs")
        app.first_pane()
        terminal = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        agents(app, root, out)
        suggestions(app, out)
        keyboard(app, root, out, terminal)
        cheatsheet(app, out)
        account(app, root, out, app.env)
        about(app, root, out)
    finally:
        if failures:
            print(app.log()[-4000:], file=sys.stderr)
        app.stop()
        server.kill()
        wm.terminate()
        wm.wait()
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
