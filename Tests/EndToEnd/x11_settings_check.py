#!/usr/bin/env python3
"""The settings window under a real X server (run under `xvfb-run -a`):
Ctrl+Shift+Comma opens it on "general" at 760 x 520, centred; it cannot be
made smaller than 720 x 480; a sidebar click switches the page and paints
the row in the accent colour; the values of a seeded tarnwick.conf show
clamped while the show writes nothing; one switch click rewrites the
clamped keys; a font size picked from its menu reaches the pane; Deutsch
switches the window and menus at once; the webhook rows, the test send
against a local server answering 404 and the "get" format; the same
window comes back on the same tab. Screenshots of the five pages are kept.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_settings_check.py [OUTDIR]
"""
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, openbox, pointer_at, wait, xdotool  # noqa: E402

from x11_appearance_check import conf_value, pixel, stty_size  # noqa: E402

SEED = "[General]\nscrollback=50\nbackgroundOpacity=0.3\nterminalPadding=30\nfontSize=14.9\nsessionKeeper=false\nrestoreTabs=false\n"


def conf_bytes(root):
    with open(f"{root}/config/tarnwick/tarnwick.conf", "rb") as f:
        return f.read()


def screen_size():
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


def row(view, key):
    return next((r for r in view.get("rows", []) if r["key"] == key), None)


def german(key):
    section, _, name = key.partition(".")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Sources", "Tarnwick", "Core",
                        "Strings", "Data", "de.strings")
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                current = line.strip("[]")
            elif current == section and line.startswith(name + " = "):
                return line.split(" = ", 1)[1]
    return None


class NotFound(http.server.BaseHTTPRequestHandler):
    paths = []

    def answer(self):
        NotFound.paths.append(self.command + " " + self.path)
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


def reveal(app, key):
    """Scrolls the page with the wheel until the row's control is inside the
    window, as a user would; its rectangle then."""
    for _ in range(60):
        view = app.call("settingsView")
        fx, fy, fw, fh = view["frame"]
        x, y, w, h = row(view, key)["rect"]
        if y >= fy + 40 and y + h <= fy + fh - 10:
            return [x, y, w, h]
        pointer_at(fx + fw - 60, fy + fh // 2)
        xdotool("click", "5" if y + h > fy + fh - 10 else "4")
    return row(app.call("settingsView"), key)["rect"]


def pick(app, key, downs):
    """Opens a row's dropdown and picks the item `downs` steps from the top."""
    click_rect(reveal(app, key))
    wait(lambda: len(xdotool("search", "--onlyvisible", "--class", "tarnwick").split()) > 2)
    for _ in range(downs):
        xdotool("key", "Down")
    xdotool("key", "Return")


def language_and_webhook(app, root):
    app.call("openSettings", tab="general")
    pick(app, "languageCode", 7)  # System default, English, …, Deutsch
    check(wait(lambda: conf_value(root, "languageCode") == "de"), "choosing Deutsch stores languageCode de")
    view = wait(lambda: (lambda v: v if v["sidebar"][0]["title"] == german("settings.tab.general") else None)(
        app.call("settingsView")))
    check(bool(view), "the sidebar reads German at once")
    check(bool(view) and row(view, "languageCode")["title"] == german("settings.language"), "and the page too")
    check(wait(lambda: "menu: built in de" in app.log()), "the menus were rebuilt in German")
    pick(app, "languageCode", 1)
    check(wait(lambda: conf_value(root, "languageCode") is None), "System default removes languageCode")

    webhook_rows = lambda: [r for r in app.call("settingsView")["rows"] if r["key"].startswith("webhook")]
    check(len(webhook_rows()) == 1, "the webhook card shows its switch alone")
    click_rect(reveal(app, "webhookEnabled"))
    check(wait(lambda: len(webhook_rows()) == 6), f"the switch shows five more rows ({len(webhook_rows())})")
    pick(app, "webhookFormat", 3)  # telegram
    check(wait(lambda: len(webhook_rows()) == 7), "telegram a sixth")
    pick(app, "webhookFormat", 4)  # get
    check(wait(lambda: conf_value(root, "webhookFormat") == "get"), "the get format is stored")
    click_rect(reveal(app, "webhookTest"))
    check(wait(lambda: row(app.call("settingsView"), "webhookTest")["subtitle"] == "URL is not set"),
          "Send with an empty URL shows URL is not set")

    server = http.server.HTTPServer(("127.0.0.1", 0), NotFound)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        click_rect(reveal(app, "webhookURL"))
        xdotool("type", "--delay", "20", f"http://127.0.0.1:{server.server_port}/hook?m=")
        check(wait(lambda: (conf_value(root, "webhookURL") or "").strip('"').endswith("/hook?m=")),
              "the URL is stored as typed")
        click_rect(reveal(app, "webhookTest"))
        check(wait(lambda: row(app.call("settingsView"), "webhookTest")["subtitle"] == "HTTP 404"),
              f"a 404 answer shows HTTP 404 ({row(app.call('settingsView'), 'webhookTest')['subtitle']})")
        check(any(p.startswith("GET /hook?m=tarnwick%20test%20notification") for p in NotFound.paths),
              f"the get format appends the message with %20 ({NotFound.paths})")
    finally:
        server.shutdown()


def click_rect(rect, dx=None):
    x, y, w, h = rect
    pointer_at(x + (dx if dx is not None else w // 2), y + h // 2)
    xdotool("click", "1")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    # A window manager: it keeps the minimum size and closes by request.
    with openbox():
        return run()


def run():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-settings-shots-")
    os.makedirs(out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700, exist_ok=True)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w", encoding="utf-8") as f:
        f.write(SEED)
    app = App.start(second=False, root=root, extra_env={"SHELL": "/bin/bash"})
    try:
        pane = app.first_pane()["id"]
        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        check(window is not None, "one visible terminal window")
        first = stty_size(app, pane)
        seeded = conf_bytes(root)

        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+shift+comma")
        view = wait(lambda: (lambda v: v if v.get("visible") else None)(app.call("settingsView")))
        check(bool(view), "Ctrl+Shift+Comma opens the settings window")
        if not view:
            return 1
        check(view["tab"] == "general", f"on the general page ({view['tab']})")
        fx, fy, fw, fh = view["frame"]
        check((fw, fh) == (760, 520), f"760 x 520 ({fw} x {fh})")
        size = screen_size()
        if size:
            cx, cy = fx + fw // 2, fy + fh // 2
            check(abs(cx - size[0] // 2) <= 40 and abs(cy - size[1] // 2) <= 40,
                  f"centred on the {size[0]} x {size[1]} screen (centre {cx}, {cy})")
        shown = conf_bytes(root)
        check(shown == seeded, "showing it wrote nothing" + ("" if shown == seeded else f"\n{seeded!r}\n{shown!r}"))
        check(row(view, "scrollback")["value"] == 50, "scrollback shows 50")

        settings = str(view["wid"])
        xdotool("windowsize", "--sync", settings, "600", "400")
        small = wait(lambda: app.call("settingsView")["frame"][2:])
        check(small[0] >= 720 and small[1] >= 480, f"resizing to 600 x 400 leaves it at least 720 x 480 ({small})")

        view = app.call("settingsView")
        appearance = next(r for r in view["sidebar"] if r["tab"] == "appearance")
        click_rect(appearance["rect"], dx=appearance["rect"][2] - 12)
        view = wait(lambda: (lambda v: v if v["tab"] == "appearance" else None)(app.call("settingsView")))
        check(bool(view), "a sidebar click shows the appearance page")
        if view:
            selected = next(r for r in view["sidebar"] if r["tab"] == "appearance")
            check(selected["selected"], "its row shows selected")
            shot = f"{out}/appearance.png"
            subprocess.run(["import", "-window", "root", shot], check=False)
            x, y, w, h = selected["rect"]
            colour = pixel(shot, x + w - 6, y + h // 2)
            check(colour == "#0A84FF", f"the selected row is the accent colour ({colour})")
            check(row(view, "terminalPadding")["value"] == 24, "padding shows 24")
            check(row(view, "fontSize")["value"] == 14, "font size shows 14")
            check(abs(row(view, "backgroundOpacity")["value"] - 0.5) < 1e-9, "opacity shows 0.5")

        app.call("openSettings", tab="input")
        view = app.call("settingsView")
        bell = row(view, "bellSound")
        click_rect(bell["rect"])
        check(wait(lambda: conf_value(root, "bellSound") == "false"), "one switch click writes bellSound")
        for key, want in (("scrollback", "100"), ("backgroundOpacity", "0.5"), ("terminalPadding", "24"),
                          ("fontSize", "14")):
            check(conf_value(root, key) == want, f"and rewrites {key} {want} ({conf_value(root, key)})")

        # Font size 20 from its menu: the pane's grid shrinks.
        app.call("openSettings", tab="appearance")
        font = row(app.call("settingsView"), "fontSize")
        click_rect(font["rect"])
        wait(lambda: len(xdotool("search", "--onlyvisible", "--class", "tarnwick").split()) > 2)
        for _ in range(12):  # 9 … 20
            xdotool("key", "Down")
        xdotool("key", "Return")
        check(wait(lambda: conf_value(root, "fontSize") == "20"), f"fontSize 20 ({conf_value(root, 'fontSize')})")
        smaller = wait(lambda: (lambda s: s if s and first and s[0] < first[0] else None)(stty_size(app, pane)))
        check(smaller is not None, f"the pane's stty size shrinks: {first} then {smaller}")

        language_and_webhook(app, root)

        for tab in ("general", "appearance", "input", "editor", "remote"):
            app.call("openSettings", tab=tab)
            wait(lambda: app.call("settingsView")["tab"] == tab)
            shot = f"{out}/settings-{tab}.png"
            subprocess.run(["import", "-window", "root", shot], check=False)
            print(f"screenshot {shot}")

        # Hidden, then shown again: the same window on the same tab.
        app.call("openSettings", tab="editor")
        subprocess.run(["wmctrl", "-i", "-c", hex(int(settings))], check=False)
        check(wait(lambda: not app.call("settingsView")["visible"]), "the window hides")
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "ctrl+shift+comma")
        view = wait(lambda: (lambda v: v if v.get("visible") else None)(app.call("settingsView")))
        check(bool(view) and view["tab"] == "editor", "Ctrl+Shift+Comma brings it back on the editor page")
        check(app.log().count("settings: window created") == 1, "the same window (created once)")
    finally:
        if failures:
            print(app.log()[-3000:], file=sys.stderr)
        app.stop()
    print("FAILED" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
