#!/usr/bin/env python3
"""Agents drive a browser pane with the `tarnwick` client from a terminal
pane (run under `xvfb-run -a`): open beside the caller and reuse, snapshot,
type with shift keys, click, press, eval limits and syntax errors, the
console captured before the load ended, the fetch log, the phone device, a
screenshot file, a script that never ends, close.

    xvfb-run -a python3 Tests/EndToEnd/x11_agent_browser_check.py
"""
import http.server
import json
import os
import shlex
import stat
import sys
import tempfile
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App, DEFAULT_BIN  # noqa: E402
from x11check import check, failures, wait  # noqa: E402

FORM = """<title>Form</title><script>
console.log('early line');
// Agents' scripts run in a world of their own: the page leaves what it saw
// in the document.
const keys = [];
document.addEventListener('keydown', e => {
  keys.push(e.key + (e.shiftKey ? '+shift' : ''));
  document.documentElement.dataset.keys = keys.join(',');
});
fetch('/api');
</script><input type="text" placeholder="Name">
<button onclick="document.documentElement.dataset.click = event.isTrusted">Go</button>"""


class Pages(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        body = {"/form.html": FORM, "/other.html": "<title>Other</title><p>x</p>", "/api": "{}"}.get(path)
        if body is None:
            self.send_error(404)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json" if path == "/api" else "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


# An MCP client in the pane: `tarnwick mcp` as its child, each tool call
# answered before the next goes out; prints the answers as one JSON list.
MCP_CLIENT = """import json, subprocess, sys
server = subprocess.Popen([sys.argv[1], "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
answers = []
calls = [("initialize", {"protocolVersion": "2025-06-18"})]
calls += [("tools/call", {"name": name, "arguments": arguments}) for name, arguments in json.loads(sys.argv[2])]
for n, (method, params) in enumerate(calls):
    server.stdin.write(json.dumps({"jsonrpc": "2.0", "id": n, "method": method, "params": params}) + "\\n")
    server.stdin.flush()
    answers.append(json.loads(server.stdout.readline()))
server.stdin.close()
server.wait()
print(json.dumps(answers[1:]))
"""


class Agent:
    """Runs the client in a terminal pane and reads its answer lines."""

    def __init__(self, app, pane, cli, root, socket):
        self.app, self.pane, self.cli, self.root, self.socket, self.n = app, pane, cli, root, socket, 0

    def mcp(self, calls):
        """The answers to tool calls [(name, arguments)] of one MCP session."""
        self.n += 1
        client, out = f"{self.root}/mcp-client.py", f"{self.root}/mcp-{self.n}.json"
        with open(client, "w") as f:
            f.write(MCP_CLIENT)
        line = (f"TARNWICK_CLI_SOCKET={shlex.quote(self.socket)} python3 {shlex.quote(client)} {shlex.quote(self.cli)}"
                f" {shlex.quote(json.dumps(calls))} > {out}.tmp 2>&1; mv {out}.tmp {out}")
        self.app.call("type", id=self.pane, text=line + "\r")
        check(wait(lambda: os.path.exists(out), 120), "an MCP session's answers")
        with open(out) as f:
            text = f.read().strip()
        try:
            return json.loads(text.splitlines()[-1])
        except (ValueError, IndexError):
            return [{"raw": text}]

    def __call__(self, *args, by_user=False, command="browser"):
        """`by_user`: the Return that runs the client is a key the user
        pressed in this terminal, just before the command arrives."""
        self.n += 1
        out = f"{self.root}/answer-{self.pane}-{self.n}.json"
        words = " ".join(shlex.quote(a) for a in args)
        line = (f"TARNWICK_CLI_SOCKET={shlex.quote(self.socket)} {shlex.quote(self.cli)} --json {command} {words}"
                f" > {out}.tmp 2>&1; mv {out}.tmp {out}")
        if by_user:
            self.app.call("type", id=self.pane, text=line)
            self.app.call("keys", id=self.pane, text="\n")
        else:
            self.app.call("type", id=self.pane, text=line + "\r")
        check(wait(lambda: os.path.exists(out), 120), f"an answer to {command} {words}")
        with open(out) as f:
            text = f.read().strip()
        try:
            return json.loads(text.splitlines()[-1])
        except (ValueError, IndexError):
            return {"raw": text}


def start(before_launch=None):
    """The page server, its address, and a second instance whose first
    (bash) pane runs the client: (server, base, app, source, agent).
    `before_launch` gets the instance's root folder first."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"127.0.0.1:{server.server_address[1]}"
    binary = os.environ.get("TARNWICK_BIN", DEFAULT_BIN)
    cli = os.path.normpath(os.path.join(os.path.dirname(binary), "..", "TarnwickCLI", "bin", "tarnwick"))
    # The server binds only inside a private folder.
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    socket = f"{root}/sock/cli.sock"
    if before_launch:
        before_launch(root)
    app = App.start(second=True, root=root, extra_env={"TARNWICK_CLI_SOCKET": socket, "SHELL": "/bin/bash"})
    try:
        source = app.first_pane()["id"]
    except BaseException:
        app.stop(failed=True)
        server.shutdown()
        raise
    return server, base, app, source, Agent(app, source, cli, app.root, socket)


def run(checks, before_launch=None):
    """Starts an instance (`start`), runs `checks(base, app, source, agent)`
    on it, stops it and reports: the exit status."""
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    server, base, app, source, agent = start(before_launch)
    try:
        checks(base, app, source, agent)
    finally:
        app.stop(failed=bool(failures))
        server.shutdown()
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


def checks(base, app, source, agent):
    opened = agent("open", "--url", f"{base}/form.html")
    check(opened.get("ok") and opened.get("title") == "Form" and opened.get("url", "").endswith("/form.html"),
          f"open answers pane, url and title ({opened})")
    pane = opened.get("pane", "")
    again = agent("open")
    check(again.get("pane") == pane, f"a second open reuses the pane ({again})")
    listed = {p.get("id"): p for p in agent(command="list").get("panes", [])}
    check(listed.get(pane, {}).get("kind") == "browser" and listed[pane].get("title") not in ("", "bash"),
          f"list names the browser pane as one ({listed.get(pane)})")
    check([p.get("kind") for p in listed.values()].count("terminal") == 1, f"and the caller's pane a terminal ({listed})")

    snap = agent("snapshot", "--pane", pane)
    check('[e0] input:text "Name"' in snap.get("text", "") and '[e1] button "Go"' in snap.get("text", ""),
          f"snapshot lists the field and the button ({snap})")
    typed = agent("type", "--pane", pane, "--ref", "e0", "--text", "Ab1!")
    check(typed.get("text") == "typed 4 chars", f"type answers ({typed})")
    value = agent("eval", "--pane", pane, "--js",
                  "document.querySelector('input').value + ' ' + document.documentElement.dataset.keys")
    check(value.get("text") == "Ab1! A+shift,b,1,!+shift", f"the page saw the keys ({value})")
    clicked = agent("click", "--pane", pane, "--ref", "e1")
    check(clicked.get("text") == "clicked e1", f"click answers ({clicked})")
    trusted = agent("eval", "--pane", pane, "--js", "document.documentElement.dataset.click")
    check(trusted.get("text") == "true", f"a trusted click ({trusted})")
    pressed = agent("press", "--pane", pane, "--key", "Enter")
    check(pressed.get("text") == "pressed Enter", f"press answers ({pressed})")
    f5 = agent("press", "--pane", pane, "--key", "F5")
    check("unknown key F5 (known: arrowdown" in f5.get("message", ""), f"F5 is refused ({f5})")

    console = agent("console", "--pane", pane)
    check("[log] early line" in console.get("text", ""), f"the console from the first moment ({console})")
    network = wait(lambda: (lambda r: r if "fetch GET" in r.get("text", "") else None)(
        agent("network", "--pane", pane)), 30)
    check(network and f"fetch GET /api → 200" in network.get("text", ""), f"the fetch log ({network})")
    big = agent("eval", "--pane", pane, "--js", "'" + "x" * 16382 + "'")
    check(big.get("ok") is True, "a 16,384-byte script runs")
    too = agent("eval", "--pane", pane, "--js", "'" + "x" * 16383 + "'")
    check(too.get("message") == "script too large (max 16KB)", f"16,385 bytes are refused ({too})")
    thrown = agent("eval", "--pane", pane, "--js", "(() => { throw new Error('boom') })()")
    check(thrown.get("message") == "Error: boom", f"a throw answers its text ({thrown})")
    unparsed = agent("eval", "--pane", pane, "--js", "while (true) {}")
    check(unparsed.get("error") == "eval-failed" and unparsed.get("message", "").startswith("SyntaxError: "),
          f"a statement where an expression belongs answers its syntax error ({unparsed})")

    shot = agent("screenshot", "--pane", pane)
    path = shot.get("path", "")
    check(path.endswith(".png") and os.path.exists(path), f"a screenshot file ({shot})")
    if os.path.exists(path):
        check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "the file is 0600")
        check(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode) == 0o700, "in a 0700 folder")
    device = agent("device", "--pane", pane, "--device", "iphone-14")
    check(device.get("text") == "iphone-14", f"device answers ({device})")
    check(wait(lambda: agent("eval", "--pane", pane, "--js", "innerWidth").get("text") == "390", 30),
          "the page is 390 wide")

    agent("goto", "--pane", pane, "--url", f"{base}/other.html")
    stale = agent("click", "--pane", pane, "--ref", "e1")
    check(stale.get("message") == "ref not found — take a fresh browser.snapshot", f"refs end with the page ({stale})")

    read = agent("read", "--pane", pane)
    check(read.get("ok") is True and "x" in read.get("text", ""), f"read ({read})")

    # The MCP tools: browser_read without pane reads the pane browser_open
    # answered; bad arguments are refused by their own names.
    answers = agent.mcp([["browser_open", {"url": f"http://{base}/form.html"}], ["browser_read", {}],
                         ["split", {"dir": "sideways"}], ["read", {"pane": pane, "lines": -5}],
                         ["split", {"cwd": "/nonexistent"}]])
    texts = [" ".join(c.get("text", "") for c in a.get("result", {}).get("content", [])) for a in answers]
    check(len(answers) == 5 and answers[0].get("result", {}).get("isError") is False and pane in texts[0],
          f"browser_open reuses the pane ({answers[:1]})")
    check(len(answers) == 5 and answers[1].get("result", {}).get("isError") is False and "Go" in texts[1],
          f"browser_read without pane reads it ({answers[1:2]})")
    refusals = [a.get("error", {}).get("message", "") for a in answers[2:]]
    check(refusals == ["dir must be one of right, down, tab, auto", "lines must be from 1 to 2000",
                       "cwd must be an existing folder"], f"the refusals name dir, lines and cwd ({refusals})")
    # Last: the page stays busy with it until the pane closes.
    endless = agent("eval", "--pane", pane, "--js", "(() => { while (true) {} })()")
    check(endless.get("error") == "eval-failed" and endless.get("message") == "script timed out (10s)",
          f"an endless loop times out ({endless})")
    closed = agent("close", "--pane", pane)
    check(closed.get("ok") is True, f"close answers ({closed})")
    gone = agent("read", "--pane", pane)
    check(gone.get("error") == "not-found", f"the pane is gone ({gone})")


if __name__ == "__main__":
    sys.exit(run(checks))
