#!/usr/bin/env python3
"""The first-run onboarding window under a virtual X server, pressed with
xdotool at the rectangles "onboardingView" reports.

- a normal instance in empty folders shows it at launch on page 0, 360
  wide, with "Continue" and no "Back"; passing the six pages ("Get Started"
  on the last) closes it and writes "onboardingCompleted"; the next launch
  shows none; FENNICK_ONBOARDING=1 shows it again, "0", "true" and "" do
  not; closing it with its close button (openbox) on page 1 ends it too;
- FENNICK_ONBOARDING_PAGE: 3, 99, -2, +2, " 3", "3a";
- page 1 reads "Allowed" while a stand-in notification server (dbusmock)
  owns the name, the denied text and "Allow" without one, and once Allow
  was pressed there that no server answered;
- no page cuts a text short or leaves one symbol alone on a heading's last
  line;
- page 2's cloud switch starts off and writes "cloudSuggest"; the sample
  shows four lines; page 3 with ~/.claude: "Later…" writes no consent,
  "Connect and get started" writes it and wires the hooks; page 5's switch
  off writes false and deletes the improvement queue, on writes true;
- the height follows the pages with the top edge kept; a page taller than
  the screen scrolls with its bar shown.

    dbus-run-session -- xvfb-run -a -s "-screen 0 640x480x24" python3 Tests/EndToEnd/x11_onboarding_check.py [OUTDIR]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import CEILING, check, failures, pointer_at, wait, xdotool  # noqa: E402

NOTIFICATIONS = "org.freedesktop.Notifications"


def conf(root):
    try:
        with open(f"{root}/config/tarnwick/tarnwick.conf", encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def setting(root, key):
    for line in conf(root).splitlines():
        if line.startswith(key + "="):
            return line.split("=", 1)[1]
    return None


def view(app):
    return app.call("onboardingView")


def button(v, title):
    return next((b for b in v.get("buttons", []) if b["title"] == title), None)


def click_rect(rect):
    x, y, w, h = rect
    pointer_at(x + w // 2, y + h // 2)
    xdotool("click", "1")


def reveal(app, kind):
    """Scrolls the page with the wheel until the row of `kind` is in view;
    the row as it then is."""
    for _ in range(40):
        v = view(app)
        row = next((r for r in v.get("rows", []) if r["kind"] == kind), None)
        if row is None:
            return None
        px, py, pw, ph = v["pageRect"]
        x, y, w, h = row["rect"]
        if y >= py and y + h <= py + ph:
            return row
        pointer_at(px + pw // 2, py + ph // 2)
        xdotool("click", "5" if y + h > py + ph else "4")
        wait(lambda: view(app) != v, timeout=5)
    return None


def press(app, title):
    """Clicks a visible button and waits until the window changed and settled:
    a page change resizes and moves the window in steps, and a view read
    between them can carry a frame and button rectangles that have moved
    since (the next press then clicks where a button no longer is)."""
    before = view(app)
    b = button(before, title)
    if not check(b is not None, f"page {before.get('page')} has a button {title!r}"):
        return before
    click_rect(b["rect"])
    wait(lambda: view(app) != before)
    return settled(app) or view(app)


def settled(app):
    """The window as the window manager left it: the same view three reads in
    a row (a frame read before openbox places the window misses the button);
    that view, else None."""
    last = [None, 0]

    def same():
        v = view(app)
        last[1] = last[1] + 1 if v == last[0] else 0
        last[0] = v
        return v if last[1] >= 2 else None

    return wait(same)


def wait_page(app, page):
    return wait(lambda: (lambda v: v if v.get("visible") and v["page"] == page else None)(view(app)))


def texts_whole(app, what):
    """No text of the page cut short, no heading ending in one symbol alone
    (once the page's layout has settled)."""
    labels = lambda: view(app).get("labels", {})  # noqa: E731
    check(wait(lambda: labels().get("clipped") == []), f"{what}: every text shows all its lines ({labels()})")
    check(labels().get("loneLastWord") == [], f"{what}: no last line holds one symbol alone ({labels()})")


def shot(out, v, name):
    if not out or not v.get("visible"):
        return
    x, y, w, h = v["frame"]
    path = f"{out}/onboarding-{name}.png"
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", path], check=False)
    print(f"screenshot {path}")


def start(root, **env):
    base = {"SHELL": "/bin/sh", "CLAUDE_CONFIG_DIR": None, "CODEX_HOME": None}
    base.update(env)
    return App.start(second=False, root=root, onboarding=True, extra_env=base)


def shown_after_launch(app, expected):
    """The launch queues the window behind the first terminal window: wait
    for the launch to end and the driver to answer. A window expected may
    take a loaded machine longer than 5 s; one not expected is looked for
    5 s."""
    wait(lambda: "didFinishLaunching 完了" in app.log())
    return wait(lambda: view(app).get("visible"), timeout=CEILING if expected else 5) or False


def fresh_root():
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/home/.claude", mode=0o700)
    return root


def six_pages(out):
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    has_owner = lambda: subprocess.run(  # noqa: E731
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", f"string:{NOTIFICATIONS}"], capture_output=True,
        text=True).stdout.strip().endswith("true")
    check(wait(has_owner), "the stand-in notification server owns the name")
    root = fresh_root()
    os.makedirs(f"{root}/data/tarnwick", mode=0o700, exist_ok=True)
    queue = f"{root}/data/tarnwick/improve-queue.jsonl"
    app = start(root)
    ok = False
    try:
        v = wait_page(app, 0)
        check(bool(v), "the onboarding window shows at launch on page 0")
        if not v:
            return root
        check(v["count"] == 6 and v["content"][2] == 360, f"six pages, 360 wide ({v['count']}, {v['content']})")
        check(button(v, "Continue") and not button(v, "Back"), "page 0 offers Continue and no Back")
        frames = {0: v["frame"]}
        shot(out, v, "0-welcome")

        v = press(app, "Continue")
        check(v["page"] == 1, "Continue moves to page 1")
        row = next((r for r in v["rows"] if r["kind"] == "permission"), None)
        check(row is not None and row["value"] == {"body": "Allowed", "granted": True},
              f"the notification row reads Allowed with a server ({row and row['value']})")
        frames[1] = v["frame"]
        texts_whole(app, "page 1")
        shot(out, v, "1-notifications")

        v = press(app, "Continue")
        check(v["page"] == 2, "page 2: cloud suggestions")
        frames[2] = v["frame"]
        texts_whole(app, "page 2")
        toggle = next((r for r in v["rows"] if r["kind"] == "toggle"), None)
        sample = next((r for r in v["rows"] if r["kind"] == "sample"), None)
        check(toggle is not None and toggle["value"] is False, "the cloud switch starts off")
        check(sample is not None and len(sample["value"].split("\n")) == 4 and "screenTail" in sample["value"],
              f"the sample shows four lines ({sample and sample['value']!r})")
        shot(out, v, "2-cloud")
        toggle = reveal(app, "toggle")
        check(toggle is not None, "the cloud switch can be scrolled into view")
        if toggle:
            click_rect(toggle["rect"])
            check(wait(lambda: setting(root, "cloudSuggest") == "true"), "the switch writes cloudSuggest=true at once")

        v = press(app, "Continue")
        check(v["page"] == 3, "page 3: agent hooks")
        frames[3] = v["frame"]
        texts_whole(app, "page 3")
        shot(out, v, "3-hooks")
        later = next((b["title"] for b in v["buttons"] if b["title"].startswith("Later")), "Later")
        v = press(app, later)
        check(v["page"] == 4 and setting(root, "hookConsent") is None, "Later… advances without hookConsent")
        press(app, "Back")
        v = press(app, "Connect and get started")
        settings_json = f"{root}/home/.claude/settings.json"
        check(v["page"] == 4 and setting(root, "hookConsent") == "true", "Connect writes hookConsent and advances")
        wired = wait(lambda: os.path.exists(settings_json) and "tarnwick-hook" in open(settings_json).read())
        check(bool(wired), "the hook entries are in ~/.claude/settings.json")
        keys = [r["value"] for r in v["rows"] if r["kind"] == "hint"]
        check(keys == [["→"], ["↑", "↓"], ["Ctrl", "Shift", "P"], ["Ctrl", "Shift", "T"]], f"the tutorial's keys {keys}")
        shot(out, v, "4-tutorial")
        texts_whole(app, "page 4")

        v = press(app, "Continue")
        check(v["page"] == 5, "page 5: improvement consent")
        shot(out, v, "5-ready")
        texts_whole(app, "page 5")
        consent = reveal(app, "consent")
        check(consent is not None and consent["value"] is True, "improvement sharing starts on")
        if consent:
            with open(queue, "w") as f:
                f.write('{"event":"x"}\n')
            click_rect(consent["rect"])
            check(wait(lambda: setting(root, "improveDataSharing") == "false"), "off writes improveDataSharing=false")
            check(wait(lambda: not os.path.exists(queue)), "off deletes the improvement queue")
            with open(queue, "w") as f:
                f.write('{"event":"y"}\n')
            click_rect(consent["rect"])
            check(wait(lambda: setting(root, "improveDataSharing") == "true"), "on writes improveDataSharing=true")
            check(os.path.exists(queue), "on leaves the queue alone")
        v = press(app, "Get Started")
        check(not v.get("visible"), "Get Started on the last page closes the window")
        check(wait(lambda: setting(root, "onboardingCompleted") == "true"), "onboardingCompleted=true")

        # The top edge stays unless the bottom would leave the screen: then
        # the bottom sits on the screen's edge.
        screen_h = int(xdotool("getdisplaygeometry").split()[1])
        top = frames[0][1]
        kept = all(f[1] == top or (f[1] < top and f[1] + f[3] == screen_h) for f in frames.values())
        check(kept, f"the top edge stays put ({frames})")
        check(len({f[3] for f in frames.values()}) > 1, f"the height follows the pages ({frames})")
        ok = True
    finally:
        app.stop(failed=not ok or bool(failures), remove=False)
        mock.terminate()
        mock.wait()
    return root


def relaunches(root):
    app = start(root)
    try:
        check(not shown_after_launch(app, False), "a completed onboarding shows no window at the next launch")
    finally:
        app.stop(remove=False)
    for value, shows in (("1", True), ("0", False), ("true", False), ("", False)):
        app = start(root, FENNICK_ONBOARDING=value)
        try:
            check(shown_after_launch(app, shows) == shows, f"FENNICK_ONBOARDING={value!r} {'shows' if shows else 'does not show'} it")
        finally:
            app.stop(remove=False)


def pinned_pages():
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    try:
        for value, page in (("3", 3), ("99", 5), ("-2", 0), ("+2", 2), (" 3", 0), ("3a", 0)):
            app = start(root, FENNICK_ONBOARDING="1", FENNICK_ONBOARDING_PAGE=value)
            try:
                v = wait(lambda: (lambda v: v if v.get("visible") else None)(view(app)))
                check(bool(v) and v["page"] == page, f"FENNICK_ONBOARDING_PAGE={value!r} opens page {page} "
                      f"({v and v['page']})")
            finally:
                app.stop(remove=False)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def no_server_and_scrolling(out):
    """Without a notification server; the tallest page against the screen."""
    root = fresh_root()
    app = start(root, FENNICK_ONBOARDING_PAGE="1")
    try:
        def denied():
            v = view(app)
            row = next((r for r in v.get("rows", []) if r["kind"] == "permission"), None)
            return (v, row) if row and row["value"]["body"].startswith("Not allowed") else None
        # The status arrives from the bus after the page was first drawn;
        # the page is drawn again every second.
        found = wait(denied)
        v, row = found or (view(app), None)
        check(row is not None and not row["value"]["granted"],
              f"without a server the row shows the denied text ({v.get('rows')})")
        check(v is not None and button(v, "Allow") is not None, "and keeps the Allow button")
        if v and button(v, "Allow"):
            click_rect(button(v, "Allow")["rect"])
            check(wait(lambda: "onboarding: notification refused" in app.log()), "Allow asks the missing server")
            answered = lambda: next((r["value"]["body"] for r in view(app).get("rows", [])  # noqa: E731
                                     if r["kind"] == "permission"), "")
            check(wait(lambda: answered().startswith("No notification server answered")),
                  f"Allow without a server then says no server answered ({answered()!r})")
            v = view(app)
            check(button(v, "Allow") is not None, "and keeps Allow for another try")
        texts_whole(app, "page 1 without a server")
        shot(out, v, "1-notifications-denied")
        v = press(app, "Continue")
        check(v["page"] == 2, "Continue advances without the permission")
        screen_h = int(xdotool("getdisplaygeometry").split()[1])
        scrolling = []
        for page in range(2, 6):
            v = wait_page(app, page)
            if v and v["scrolls"]:
                scrolling.append(page)
                check(v["scrollBar"], f"page {page} scrolls with its bar shown")
                shot(out, v, f"{page}-scrolling")
            check(v and v["frame"][1] + v["frame"][3] <= screen_h, f"page {page} stays on the screen")
            if page < 5:
                # The hooks page has its own buttons.
                press(app, "Continue" if page != 3 else next(
                    (b["title"] for b in v["buttons"] if b["title"].startswith("Later")), "Later"))
        check(bool(scrolling), f"a page taller than the {screen_h}-px screen scrolls ({scrolling})")
    finally:
        app.stop(remove=False)
    return root


def close_button():
    """Closing with the window manager's close button on page 1 ends it for
    good."""
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0), "openbox runs")
    root = fresh_root()
    app = start(root)
    try:
        wait_page(app, 0)
        settled(app)
        press(app, "Continue")
        v = wait_page(app, 1) or view(app)
        check(v.get("page") == 1, "page 1 before closing")
        ids = xdotool("search", "--onlyvisible", "--class", "tarnwick").split()
        target = None
        for wid in ids:
            geo = xdotool("getwindowgeometry", wid)
            if "360x" in geo:
                target = wid
        check(target is not None, f"the onboarding window is found ({ids})")
        if target:
            subprocess.run(["wmctrl", "-i", "-c", target], check=False)
        check(wait(lambda: not view(app).get("visible")), "the close button closes it")
        check(wait(lambda: setting(root, "onboardingCompleted") == "true"), "closing ends onboarding for good")
    finally:
        app.stop(remove=False)
        wm.terminate()
        wm.wait()
    return root


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-onboarding-shots-")
    os.makedirs(out, exist_ok=True)
    roots = [six_pages(out)]
    relaunches(roots[0])
    pinned_pages()
    roots.append(no_server_and_scrolling(out))
    roots.append(close_button())
    if not failures:
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)
    print(f"screenshots in {out}")
    print("FAIL" if failures else "PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
