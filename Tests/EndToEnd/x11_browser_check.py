#!/usr/bin/env python3
"""Browser panes under a real X server (run under `xvfb-run -a`), with pages
from an http server on 127.0.0.1: "openBrowser" beside a terminal, the page
title as the pane's name and "browserURL" in the saved leaf, the keys
(Ctrl+Shift+L and an address, a search, Ctrl+Shift+T and W), a cookie shared
by user panes and kept across SIGTERM and relaunch, a bare file name typed
beside a terminal loading the file of its folder, "restoreTabs" with a
browser leaf (at most 12 addresses, refused ones dropped, zoom and device),
and downloads under unique names.

    xvfb-run -a python3 Tests/EndToEnd/x11_browser_check.py [SCREENSHOT-PREFIX]
"""
import copy
import http.server
import os
import subprocess
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_restore import saved_leaves as leaves  # noqa: E402
from twdriver import App  # noqa: E402
from x11check import check, failures, wait, xdotool  # noqa: E402

JAPANESE = "日本語の資料" * 50


class Pages(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, body, headers=(), kind="text/html; charset=utf-8"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path == "/a.html":
            self.send("<title>Alpha page</title><h1>Alpha</h1>")
        elif path == "/b.html":
            self.send("<title>Beta page</title><h1>Beta</h1>")
        elif path == "/set":
            self.send("<title>set</title>", [("Set-Cookie", "twc=kept; Max-Age=86400; Path=/")])
        elif path == "/echo":
            cookie = self.headers.get("Cookie", "none")
            self.send(f"<title>cookie {cookie}</title>")
        elif path == "/report.pdf":
            self.send(b"%PDF-1.4 test", [("Content-Disposition", "attachment; filename=\"report.pdf\"")],
                      "application/pdf")
        elif path == "/long":
            quoted = urllib.parse.quote(JAPANESE + ".txt")
            self.send(b"long", [("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")], "text/plain")
        else:
            self.send_error(404)


# Chromium resolves no name but the loopback ones: the typed search goes
# nowhere (its address is still the one checked) and no page reaches the net.
LOOPBACK_ONLY = {"QTWEBENGINE_CHROMIUM_FLAGS":
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1"}


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def shot(prefix, name):
    if prefix:
        subprocess.run(["import", "-window", "root", f"{prefix}-{name}.png"], check=False)
        print(f"screenshot {prefix}-{name}.png")


def tarnwick_window():
    out = xdotool("search", "--onlyvisible", "--class", "tarnwick").split()
    return out[0] if out else None


def state_of(app, pane):
    return app.call("browserState", id=pane)


def title_of(app, pane):
    tabs = state_of(app, pane).get("tabs") or []
    active = state_of(app, pane).get("active", 0)
    return tabs[active]["title"] if len(tabs) > active else None


def open_browser(app, source, url):
    reply = app.call("openBrowser", id=source, url=url)
    check(reply.get("ok") is True, f"openBrowser {url} ({reply})")
    return reply.get("pane")


def keys_checks(app, port, browser, prefix):
    window = wait(tarnwick_window)
    check(window is not None, "a visible window")
    xdotool("windowfocus", "--sync", window)
    app.call("browserEval", id=browser, js="document.body && document.body.focus()")
    xdotool("key", "--clearmodifiers", "ctrl+shift+l")
    check(wait(lambda: state_of(app, browser).get("urlFocused")), "Ctrl+Shift+L focuses the address field")
    xdotool("type", "--delay", "20", f"localhost:{port}/b.html")
    xdotool("key", "Return")
    check(wait(lambda: state_of(app, browser).get("url") == f"http://localhost:{port}/b.html"),
          f"Ctrl+Shift+L, localhost:{port}/b.html and Return load over http ({state_of(app, browser)})")
    check(wait(lambda: title_of(app, browser) == "Beta page"), "the second page's title")
    shot(prefix, "browser-keys")
    xdotool("key", "--clearmodifiers", "ctrl+shift+l")
    check(wait(lambda: state_of(app, browser).get("urlFocused")), "Ctrl+Shift+L again")
    xdotool("type", "--delay", "20", "two words")
    xdotool("key", "Return")
    check(wait(lambda: "search?q=two%20words" in (state_of(app, browser).get("url") or "")),
          f"two words search ({state_of(app, browser).get('url')})")
    xdotool("key", "--clearmodifiers", "ctrl+shift+t")
    check(wait(lambda: len(state_of(app, browser).get("tabs", [])) == 2), "Ctrl+Shift+T adds a tab")
    xdotool("key", "--clearmodifiers", "ctrl+shift+w")
    check(wait(lambda: len(state_of(app, browser).get("tabs", [])) == 1), "Ctrl+Shift+W closes it")
    xdotool("key", "--clearmodifiers", "ctrl+shift+w")
    check(wait(lambda: "error" in state_of(app, browser)), "a second Ctrl+Shift+W closes the pane")


def typed_file_checks(app, source):
    """A bare file name typed in a browser opened from a folder loads the
    file, and the pane keeps that folder in its saved leaf, so the same
    name resolves after a restore."""
    folder = f"{app.root}/home/site"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/page.html", "w", encoding="utf-8") as f:
        f.write("<title>Typed page</title><p>here")
    app.call("type", id=source, text=f"cd {folder}\r")
    check(wait(lambda: any(p["id"] == source and p.get("cwd") == folder for p in app.call("panes")["panes"])),
          "the terminal is in the page's folder")
    browser = open_browser(app, source, "about:blank")
    leaf = wait(lambda: next((p for p in leaves(app.call("saveState")) if p.get("paneId") == browser), None))
    check(leaf is not None and leaf.get("cwd") == folder, f"the browser's saved leaf keeps the folder ({leaf})")
    window = wait(tarnwick_window)
    xdotool("windowfocus", "--sync", window)
    app.call("browserEval", id=browser, js="document.body && document.body.focus()")
    xdotool("key", "--clearmodifiers", "ctrl+shift+l")
    check(wait(lambda: state_of(app, browser).get("urlFocused")), "the address field has the focus")
    xdotool("type", "--delay", "20", "page.html")
    xdotool("key", "Return")
    check(wait(lambda: state_of(app, browser).get("url") == f"file://{folder}/page.html"),
          f"page.html loads the file beside the terminal ({state_of(app, browser).get('url')})")
    check(wait(lambda: title_of(app, browser) == "Typed page"), "its title shows")
    xdotool("key", "--clearmodifiers", "ctrl+shift+w")
    check(wait(lambda: "error" in state_of(app, browser)), "the pane closes")


def restore_checks(app, port, source):
    base = f"http://127.0.0.1:{port}/a.html"
    urls = [f"{base}?n={i}" for i in range(15)]
    urls[2] = f"http://user:secret@127.0.0.1:{port}/a.html"
    state = app.call("saveState")
    window = copy.deepcopy(state[0])
    leaf = {"browser": True, "browserTabs": urls, "browserActive": 20, "browserZooms": [1.25] * 15,
            "browserDevice": "iphone-14-landscape", "paneId": "B" * 8}
    window[0]["layout"] = {"split": {"vertical": True, "ratio": 0.5, "first": window[0]["layout"], "second": {"pane": leaf}}}
    window = [window[0]]
    before = {p.get("paneId") for p in leaves(state)}
    built = app.call("restoreTabs", tabs=[window])
    check(built.get("built", 0) >= 1, f"restoreTabs builds a window ({built})")
    found = [p for p in leaves(app.call("saveState")) if p.get("browser") and p.get("paneId") not in before]
    restored = found[0]["paneId"] if found else None
    check(restored is not None, "the browser leaf is rebuilt, not dropped")
    st = state_of(app, restored)
    check(len(st.get("tabs", [])) == 11, f"11 tabs of 15 addresses ({len(st.get('tabs', []))})")
    check(st.get("active") == 10, f"the last tab is active ({st.get('active')})")
    check(st.get("paneZoom") == 1.25 and st.get("zoomTitle") == "125%", f"zoom 1.25 ({st.get('paneZoom')})")
    check(st.get("device") == "iphone-14-landscape", f"the device comes back ({st.get('device')})")
    def width():
        return app.call("browserEval", id=restored, js="window.innerWidth").get("result")
    # The page lays out again once the rebuilt window has its size. With its
    # eleven tabs loading at once on two busy cores the page has answered
    # scripts only after about 40 s.
    check(wait(lambda: abs((width() or 0) - 844 / 1.25) <= 2, timeout=150), f"the page is {844 / 1.25:.1f} CSS pixels wide ({width()})")


def download_checks(app, port, source):
    downloads = f"{app.root}/home/Downloads"
    os.makedirs(downloads, exist_ok=True)
    with open(f"{downloads}/report.pdf", "w") as f:
        f.write("old")
    browser = open_browser(app, source, f"127.0.0.1:{port}/a.html")
    check(wait(lambda: title_of(app, browser) == "Alpha page"), "a page to download from")
    for n in (2, 3):
        app.call("browserEval", id=browser, js=f"location.href='http://127.0.0.1:{port}/report.pdf'")
        # One download at a time, as a user clicks.
        check(wait(lambda: os.path.exists(f"{downloads}/report ({n}).pdf")), f"report ({n}).pdf")
    check(wait(lambda: os.path.exists(f"{downloads}/report (2).pdf") and os.path.exists(f"{downloads}/report (3).pdf")),
          f"report (2).pdf and report (3).pdf ({sorted(os.listdir(downloads))})")
    app.call("browserEval", id=browser, js=f"location.href='http://127.0.0.1:{port}/long'")
    # Chromium writes under a ".download" name until the file is complete.
    saved = wait(lambda: [n for n in os.listdir(downloads) if n.startswith("日本語") and not n.endswith(".download")])
    check(bool(saved) and len(saved[0].encode()) <= 200 and saved[0].endswith(".txt"),
          f"a 300-character Japanese name is saved within 200 bytes ({saved})")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    prefix = sys.argv[1] if len(sys.argv) > 1 else None
    server = serve()
    port = server.server_address[1]

    normal = App.start(second=False, extra_env=LOOPBACK_ONLY)
    try:
        pane = normal.first_pane()
        check(normal.call("openBrowser", id=pane["id"]).get("error") == "second instance only",
              "openBrowser outside the second instance")
    finally:
        normal.stop(failed=bool(failures))

    app = App.start(second=True, extra_env=LOOPBACK_ONLY)
    try:
        source = app.first_pane()["id"]
        # First, while the terminal is wide enough for a pane beside it.
        typed_file_checks(app, source)
        browser = open_browser(app, source, f"127.0.0.1:{port}/a.html")
        check(wait(lambda: title_of(app, browser) == "Alpha page"), "the page's title shows in the tab")
        check(wait(lambda: any(p.get("browserURL") == f"http://127.0.0.1:{port}/a.html"
                               for p in leaves(app.call("saveState")))), "the saved leaf holds browserURL")
        check(wait(lambda: any(r.get("title") == "Alpha page" for r in app.call("sidebar", id=browser).get("rows", []))),
              f"the pane's row shows the page title ({app.call('sidebar', id=browser)})")
        shot(prefix, "browser-light")
        keys_checks(app, port, browser, prefix)

        setter = open_browser(app, source, f"127.0.0.1:{port}/set")
        check(wait(lambda: title_of(app, setter) == "set"), "a user pane sets a cookie")
        reader = open_browser(app, source, f"127.0.0.1:{port}/echo")
        check(wait(lambda: title_of(app, reader) == "cookie twc=kept"),
              f"a second user pane sends it ({title_of(app, reader)})")
        restore_checks(app, port, source)
        download_checks(app, port, source)

        # The test instance saves no windows: the relaunch checks the profile.
        app.stop(remove=False)
        app = App.start(second=True, root=app.root, extra_env=LOOPBACK_ONLY)
        source = app.first_pane()["id"]
        again = open_browser(app, source, f"127.0.0.1:{port}/echo")
        check(wait(lambda: title_of(app, again) == "cookie twc=kept"),
              f"the cookie is sent again after SIGTERM and relaunch ({title_of(app, again)})")
    finally:
        app.stop(failed=bool(failures))
        server.shutdown()

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
