#!/usr/bin/env python3
"""Find in page under a real X server (run under `xvfb-run -a`), on a page
from an http server on 127.0.0.1: with one word selected in the page,
Ctrl+Shift+F opens the find bar over it and counts its twelve matches, each
marked in the page, the current one apart; Return, Shift+Return, Ctrl+Shift+G
and Ctrl+Shift+Alt+G step; typing replaces the query; Escape closes the bar,
takes the marks away and gives the keyboard back to the page; the toolbar
button opens it again.

Under the automatic renderer on software OpenGL the terminal draws with
QPainter, so the web view is the window's first OpenGL widget and Qt
replaces the native window: the page must still get the keyboard.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_browser_find_check.py [SCREENSHOT]
"""
import http.server
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, wait, xdotool  # noqa: E402

PAGE = ("<title>Fruit</title><p id='first'>apple</p>"
        + "".join(f"<p style='margin:0 0 1000px'>an apple, number {i}</p>" for i in range(11))
        + "<p>pear</p><textarea>apple</textarea>")


class Pages(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        data = PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def tarnwick_window():
    out = xdotool("search", "--onlyvisible", "--class", "tarnwick").split()
    return out[0] if out else None


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    shot = sys.argv[1] if len(sys.argv) > 1 else None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]

    app = App.start(second=True)
    try:
        source = app.first_pane()["id"]
        window = wait(tarnwick_window)
        check(window is not None, "a visible window")
        xdotool("windowfocus", "--sync", window)
        opened = app.call("openBrowser", id=source, url=f"127.0.0.1:{port}/fruit.html", focus="web")
        check(opened.get("ok") is True, f"openBrowser ({opened})")
        browser = opened.get("pane")
        check(wait(lambda: xdotool("getwindowfocus").strip() == tarnwick_window()),
              f"the window has the window system's focus (native window {window} → {tarnwick_window()})")

        def state():
            return app.call("browserState", id=browser)

        def find():
            return state().get("find") or {}

        def selection():
            return app.call("browserEval", id=browser, js="String(getSelection())").get("result")

        def marks():
            js = ("JSON.stringify([document.querySelectorAll('span.tw-find').length,"
                  " [...document.querySelectorAll('span.tw-find-active')].map(s => s.closest('p').id ||"
                  " s.closest('p').textContent)])")
            return app.call("browserEval", id=browser, js=js).get("result")

        check(wait(lambda: (state().get("tabs") or [{}])[0].get("title") == "Fruit"), "the page is loaded")
        check(wait(lambda: find().get("webFocused")), f"the page has the keyboard ({find()})")
        app.call("browserEval", id=browser,
                 js="getSelection().selectAllChildren(document.getElementById('first'))")
        check(wait(lambda: selection() == "apple"), "one word is selected in the page")

        xdotool("key", "--clearmodifiers", "ctrl+shift+f")
        check(wait(lambda: find().get("shown") and find().get("fieldFocused")),
              f"Ctrl+Shift+F opens the bar with the field focused ({find()})")
        check(wait(lambda: find().get("query") == "apple" and find().get("count") == "1 of 12"),
              f"the selection is the query: 12 matches, the text area's not counted ({find()})")
        check(find().get("buttonOn") is True, "the toolbar button shows the bar is open")
        check(marks() == '[11,["first"]]', f"12 marks in the page, the first one current ({marks()})")
        steps = [("Return", "2 of 12"), ("Return", "3 of 12"), ("shift+Return", "2 of 12"),
                 ("ctrl+shift+g", "3 of 12"), ("ctrl+shift+alt+g", "2 of 12"), ("Return", "3 of 12")]
        for key, count in steps:
            xdotool("key", "--clearmodifiers", key)
            check(wait(lambda: find().get("count") == count), f"{key} → {count} ({find().get('count')})")
        check(wait(lambda: marks() == '[11,["an apple, number 1"]]'), f"the third match is the current mark ({marks()})")
        scrolled = app.call("browserEval", id=browser, js="window.scrollY").get("result") or 0
        check(scrolled > 0, f"the third match is scrolled into view (scrollY {scrolled})")
        if shot:
            subprocess.run(["import", "-window", "root", shot], check=False)
            print(f"screenshot {shot}")

        xdotool("key", "--clearmodifiers", "ctrl+a")
        xdotool("type", "--delay", "30", "pear")
        check(wait(lambda: find().get("count") == "1 of 1"), f"typing searches again ({find()})")
        xdotool("type", "--delay", "30", "s")
        check(wait(lambda: find().get("count") == "No matches"), f"'pears' has no match ({find()})")

        xdotool("key", "--clearmodifiers", "Escape")
        check(wait(lambda: not find().get("shown") and find().get("height") == 0),
              f"Escape closes the bar ({find()})")
        check(find().get("count") == "" and find().get("buttonOn") is False, "count and button reset")
        check(marks() == "[0,[]]", f"no mark is left in the page ({marks()})")
        check(wait(lambda: find().get("webFocused")), "the page has the keyboard again")
        reopened = app.call("browserFind", id=browser, action="tap")
        check(reopened.get("shown") is True and reopened.get("query") == "pears",
              f"the toolbar button opens the bar with the last query ({reopened})")
        check(wait(lambda: find().get("count") == "No matches"), f"and searches it again ({find()})")
    finally:
        app.stop(failed=bool(failures))
        server.shutdown()

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
