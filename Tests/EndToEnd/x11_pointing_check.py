#!/usr/bin/env python3
"""Comment mode in a browser pane under a real X server (openbox, xdotool),
with pages from an http server on 127.0.0.1 and a stand-in `claude` (raw
mode, bracketed paste on, the empty input box of claude-box-empty.ans drawn,
every byte it reads logged):

- "openBrowser" with "comment" true: moving the pointer onto `button#go`
  outlines it with "button#go.primary  120×40"; a click opens the send
  popover with the stand-in preselected; "browserPopoverSend" types exactly
  ESC[200~, the request line naming the brief and ESC[201~ into it (Enter
  follows), the brief and the screenshot are 0600 in a 0700 folder, the
  popover closes;
- the brief line by line for the button and for a link inside a same-origin
  iframe (its Frame line with src, the inner XPath);
- a plain shell as the only (stubbed) target: the send fails with "No agent
  pane found in this window", Copy shows, the brief is still written;
  "browserPopoverCancel" gives before 1, after 0; "browserPopoverShot"
  writes the popover's PNG.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_pointing_check.py [SHOT_FOLDER]
"""
import http.server
import os
import re
import stat
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App, agent_root  # noqa: E402
from x11check import check, failures, start_openbox, wait, xdotool  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "agent-screens")

CLAUDE = r'''#!/usr/bin/env python3
import os, select, sys, tty
log = open(os.environ["POINT_INPUT"], "ab", buffering=0)
tty.setraw(sys.stdin.fileno())
out = sys.stdout.buffer
with open(os.environ["POINT_SCREEN"], "rb") as f:
    out.write(b"\x1b[?2004h\x1b[H\x1b[2J" + f.read())
out.flush()
while True:
    data = os.read(sys.stdin.fileno(), 4096)
    if not data or b"\x03" in data:
        break
    log.write(data)
out.write(b"\x1b[?2004l")
'''

PAGE = """<html><head><title>Shop</title></head><body style="margin:0">
<button id="go" class="primary"
  style="position:absolute;left:40px;top:40px;width:120px;height:40px">Buy now</button>
<iframe src="/inner.html" style="position:absolute;left:40px;top:140px;width:320px;height:120px;border:0"></iframe>
</body></html>"""
INNER = """<html><body style="margin:0"><a id="deep" href="#"
  style="display:block;position:absolute;left:10px;top:10px;width:100px;height:24px">Deep link</a></body></html>"""


class Pages(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = {"/": PAGE, "/inner.html": INNER}.get(self.path)
        if body is None:
            return self.send_error(404)
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def comment_state(app, browser):
    return app.call("browserState", id=browser).get("comment") or {}


def point(app, browser, x, y):
    origin = comment_state(app, browser).get("pageScreen") or {}
    xdotool("mousemove", "--sync", str(origin.get("x", 0) + x), str(origin.get("y", 0) + y))


def popovers(app, browser):
    return app.call("browserPopoverCount", id=browser).get("tracked")


def open_commenting(app, source, url, **extra):
    reply = app.call("openBrowser", id=source, url=url, comment=True, **extra)
    check(reply.get("ok") is True, f"openBrowser with comment ({reply})")
    browser = reply.get("pane")
    check(wait(lambda: app.call("browserState", id=browser).get("tabs", [{}])[0].get("title") == "Shop"),
          "the page loads")
    check(wait(lambda: comment_state(app, browser).get("on") is True), "comment mode is on")
    return browser


def click_at(app, browser, x, y, label):
    # A probe that a page change overtakes is dropped: the pointer moves again until one lands.
    def outlined():
        point(app, browser, x - 2, y - 2)
        point(app, browser, x, y)
        return wait(lambda: comment_state(app, browser).get("highlight") == label, timeout=2)
    check(wait(outlined),
          f"the pointer outlines {label!r} ({comment_state(app, browser)})")
    xdotool("click", "1")
    check(wait(lambda: popovers(app, browser) == 1), "a click opens the popover")


def private(path):
    mode = stat.S_IMODE(os.stat(path).st_mode)
    folder = stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode)
    return mode == 0o600 and folder == 0o700


def sent_brief(input_path, start):
    with open(input_path, "rb") as f:
        data = f.read()[start:]
    match = re.search(rb"\x1b\[200~(.*?)\x1b\[201~", data, re.S)
    return data, match


def agent_checks(app, root, agent, url, shots):
    browser = open_commenting(app, agent, url)
    click_at(app, browser, 100, 60, "button#go.primary  120×40")
    if shots:
        subprocess.run(["import", "-window", "root", f"{shots}/pointing-outline.png"], check=False)
    popover = app.call("browserPopoverShot", id=browser)
    check(os.path.exists(popover.get("path", "")), f"the popover's picture ({popover})")
    inputs = f"{root}/claude.input"
    start = os.path.getsize(inputs)
    app.call("browserPopoverSend", id=browser, comment="make it red")
    check(wait(lambda: sent_brief(inputs, start)[1] is not None), "the stand-in receives a bracketed paste")
    data, match = sent_brief(inputs, start)
    line = match.group(1).decode() if match else ""
    prefix = "There is a browser annotation fix request. Read this file and handle it: "
    check(data.startswith(b"\x1b[200~") and line.startswith(prefix), f"exactly the request line ({data!r})")
    brief = line[len(prefix):]
    check(wait(lambda: popovers(app, browser) == 0), "the popover closes after the send")
    check(os.path.isfile(brief) and private(brief), f"the brief is 0600 in a 0700 folder ({brief})")
    text = open(brief, encoding="utf-8").read() if os.path.isfile(brief) else ""
    lines = text.split("\n")
    shot = next((l.split(": ", 1)[1] for l in lines if l.startswith("Screenshot (user annotations baked in): ")), "")
    check(shot.endswith(".png") and os.path.isfile(shot) and private(shot), f"the screenshot beside it ({shot})")
    check(lines[1:2] == [f"URL: {url}"], f"URL line ({lines[:3]})")
    check("Element (clicked by user): button#go.primary" in lines, "selector line")
    check("Full XPath: /html/body/button" in lines and not any(l.startswith("Frame ") for l in lines),
          "no Frame line and the full XPath")
    check("Element bbox (viewport coordinates): (x:40, y:40, w:120, h:40)" in lines, "truncated bbox")
    check('Element text: "Buy now"' in lines and "User comment: make it red" in lines, "text and comment")
    check(text.endswith("make it red\n"), "a final line feed")

    click_at(app, browser, 90, 162, "a#deep  100×24")
    start = os.path.getsize(inputs)
    app.call("browserPopoverSend", id=browser, comment="underline")
    check(wait(lambda: sent_brief(inputs, start)[1] is not None), "the second send arrives")
    _, match = sent_brief(inputs, start)
    brief = match.group(1).decode()[len(prefix):] if match else ""
    lines = open(brief, encoding="utf-8").read().split("\n") if os.path.isfile(brief) else []
    check(f"Frame 1 (iframe element, full XPath in its parent document): /html/body/iframe (src: /inner.html)"
          in lines, f"the frame line ({lines})")
    check("Full XPath (inside the innermost frame): /html/body/a" in lines, "the inner XPath")
    check("Element bbox (viewport coordinates): (x:50, y:150, w:100, h:24)" in lines, "the box in page coordinates")
    return os.path.dirname(brief)


def shell_checks(app, shell, url, folder, shots):
    browser = open_commenting(app, shell, url, stubTargets=True)
    before = set(os.listdir(folder)) if folder and os.path.isdir(folder) else set()
    click_at(app, browser, 100, 60, "button#go.primary  120×40")
    app.call("browserPopoverSend", id=browser, comment="nobody listens")
    check(wait(lambda: comment_state(app, browser).get("error") == "No agent pane found in this window"),
          f"the send fails in the popover ({comment_state(app, browser)})")
    check(comment_state(app, browser).get("copyShown") is True, "Copy shows")
    after = set(os.listdir(folder)) if folder and os.path.isdir(folder) else set()
    check(any(n.endswith(".txt") for n in after - before), "the brief is written all the same")
    popover = app.call("browserPopoverShot", id=browser)
    check(os.path.exists(popover.get("path", "")), f"browserPopoverShot writes the PNG ({popover})")
    if shots and os.path.exists(popover.get("path", "")):
        subprocess.run(["cp", popover["path"], f"{shots}/pointing-popover-error.png"], check=False)
    check(app.call("browserPopoverCancel", id=browser) == {"before": 1, "after": 0}, "Cancel: before 1, after 0")
    check(app.call("browserPopoverShot", id=browser).get("error") == "no popover", "no popover afterwards")


def main():
    shots = sys.argv[1] if len(sys.argv) > 1 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    wm = start_openbox()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    root = agent_root({"claude": CLAUDE})
    app = App.start(root=root, extra_env={"SHELL": "/bin/bash"})
    try:
        agent = app.first_pane()["id"]
        open(f"{root}/claude.input", "wb").close()
        screen = os.path.join(FIXTURES, "claude-box-empty.ans")
        app.call("type", id=agent, text=f"clear; POINT_INPUT={root}/claude.input POINT_SCREEN={screen} "
                                        f"PATH={root}/bin:$PATH claude\r")
        check(wait(lambda: next((p for p in app.call("panes")["panes"] if p["id"] == agent), {}).get("agent")
                   == "claude"), "the stand-in claude is detected")
        app.wait_screen(agent, lambda lines: any("for shortcuts" in l for l in lines), what="the empty input box")
        folder = agent_checks(app, root, agent, url, shots)
        shell = app.call("split", id=agent)["id"]
        shell_checks(app, shell, url, folder, shots)
    finally:
        app.stop(failed=bool(failures))
        server.shutdown()
        wm.terminate()
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("pointing checks passed")


if __name__ == "__main__":
    main()
