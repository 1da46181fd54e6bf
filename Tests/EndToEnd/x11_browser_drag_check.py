#!/usr/bin/env python3
"""A pane dragged over a browser pane, with a real pointer under a virtual X
server: xdotool presses a terminal pane's header and releases it over the
lower part of a browser pane beside it. The drop lands in that pane's zone
(the terminal goes below the browser) and the page, which logs every drag
event it sees, saw none. With another program's drag (the application's
private type offered from outside, when TARNWICK_DRAG_OFFER names the
program) the page sees the drag afterwards: its log works, and the page
takes drags again once ours is over.

    xvfb-run -a -s "-screen 0 1600x1000x24" python3 Tests/EndToEnd/x11_browser_drag_check.py
"""
import http.server
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11_dnd_check import aim, drag, grip, order, pane, place, settled  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

# Every drag event reaching the page, in order (repeats of the last kind
# folded), kept in window.__drops.
DROP_PAGE = """<!doctype html><title>Drop log</title>
<style>html,body{margin:0;height:100%;background:#eef}</style>
<body><h1>Drop log</h1><script>
window.__drops = [];
for (const kind of ['dragenter', 'dragover', 'dragleave', 'drop'])
  document.addEventListener(kind, (e) => {
    e.preventDefault();
    if (__drops[__drops.length - 1] !== kind) __drops.push(kind);
  }, true);
</script>"""


class Pages(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        data = DROP_PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def page_drops(app, browser):
    reply = app.call("browserEval", id=browser, js="JSON.stringify(window.__drops || null)")
    try:
        return json.loads(reply.get("result") or "null")
    except ValueError:
        return None


def drag_until_zone(app, start, end, zone):
    """Presses at `start`, glides to `end` and, once the drag has begun,
    nudges the pointer there until the target pane shows `zone` (a drag that
    started late under load has seen no motion over it), then releases."""
    begins, ends = app.log().count("drag: begin "), app.log().count("drag: end ")
    zones = app.log().count("paneDrop: zone=" + zone)
    pointer_at(*start)
    time.sleep(0.2)
    xdotool("mousedown", "1")
    time.sleep(0.1)
    for i in range(1, 25):
        xdotool("mousemove", str(start[0] + (end[0] - start[0]) * i // 24), str(start[1] + (end[1] - start[1]) * i // 24))
        time.sleep(0.03)
    check(wait(lambda: app.log().count("drag: begin ") > begins), "the drag begins")
    nudge = [0]

    def shown():
        nudge[0] += 1
        xdotool("mousemove", str(end[0] + nudge[0] % 2 * 2), str(end[1]))
        return app.log().count("paneDrop: zone=" + zone) > zones
    shown_zone = wait(shown)
    time.sleep(0.2)
    xdotool("mouseup", "1")
    check(wait(lambda: app.log().count("drag: end ") > ends), "the drag ends")
    return shown_zone


def foreign_drag(app, browser, offer, target_id):
    """Another program's drag over the browser page: the page's log sees it."""
    helper = subprocess.Popen([offer, "id:" + target_id], env={**os.environ, "QT_QPA_PLATFORM": "xcb"},
                              stdout=subprocess.PIPE, text=True)
    try:
        ready = helper.stdout.readline().split()
        if not check(len(ready) == 3 and ready[0] == "ready", f"the offering program is up ({ready})"):
            return
        _, _, pb = pane(app, browser)
        x, y, w, h = pb["card"]
        drag((int(ready[1]), int(ready[2])), (x + w // 2, y + h * 2 // 3))
        check(wait(lambda: "dragenter" in (page_drops(app, browser) or [])),
              f"another program's drag reaches the page ({page_drops(app, browser)})")
    finally:
        helper.terminate()
        helper.wait(5)


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    app = App.start(second=True)
    try:
        a = app.first_pane()["id"]
        # Clear of the offering program's window (1200, 820).
        place(app, a, 100, 60, 1000, 700)
        reply = app.call("openBrowser", id=a, url=f"127.0.0.1:{port}/drop.html")
        check(reply.get("ok") is True, f"openBrowser beside the terminal ({reply})")
        b = reply.get("pane")
        check(wait(lambda: order(app) == [[[a, b]]]), f"terminal | browser ({order(app)})")
        check(wait(lambda: page_drops(app, b) == []), f"the drop log page is up ({page_drops(app, b)})")
        settled(app)

        # The terminal's header onto the browser's lower part: it goes below.
        _, _, pa = pane(app, a)
        _, _, pb = pane(app, b)
        check(drag_until_zone(app, grip(pa), aim(pb, 0.5, 0.9, pa), "bottom"),
              "the browser pane shows its bottom drop zone")
        settled(app)

        def below():
            ca, cb = pane(app, a)[2]["card"], pane(app, b)[2]["card"]
            return ca[1] >= cb[1] + cb[3] - 2 and abs(ca[0] - cb[0]) <= 2
        check(wait(below), f"the terminal dropped below the browser ({pane(app, a)[2]}, {pane(app, b)[2]})")
        check(sorted(order(app)[0][0]) == sorted([a, b]), f"both panes in the one tab ({order(app)})")
        check(page_drops(app, b) == [], f"the page saw no drag event ({page_drops(app, b)})")

        # After the drag the page takes drags again: another program's drag
        # reaches its log (which also shows the log would have seen ours).
        offer = os.environ.get("TARNWICK_DRAG_OFFER")
        if offer:
            before = order(app)
            foreign_drag(app, b, offer, a)
            check(order(app) == before, f"another program's drop moves no pane ({order(app)})")
        else:
            print("skipped the other program's drag: TARNWICK_DRAG_OFFER is not set")
    finally:
        app.stop(failed=bool(failures))
        server.shutdown()
    print("FAILED: " + "; ".join(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
