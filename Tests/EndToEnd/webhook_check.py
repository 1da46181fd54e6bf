#!/usr/bin/env python3
"""Webhook messages seen by a loopback HTTP receiver, from outside.

    python3 Tests/EndToEnd/webhook_check.py [TARNWICK_BIN]

A test instance is driven with "webhookSettings", "webhookNotify" and
"webhookSend"; the receiver (standard library only) keeps each request and
answers with the status the check sets. The repeat windows on a clock are
the unit tests' (they step an injected clock); here they are seen at once.
"""
import json
import os
import re
import shutil
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from waits import wait_for  # noqa: E402
from x11check import check, failures  # noqa: E402



class Receiver(ThreadingHTTPServer):
    def __init__(self):
        self.requests = []
        self.status = 204
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/hook"

    def taken(self):
        with self.lock:
            return list(self.requests)


class Handler(BaseHTTPRequestHandler):
    def record(self, body):
        with self.server.lock:
            self.server.requests.append({"method": self.command, "path": self.path,
                                         "type": self.headers.get("Content-Type"), "body": body})
        self.send_response(self.server.status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        self.record(self.rfile.read(int(self.headers.get("Content-Length", "0"))))

    def do_GET(self):
        self.record(None)

    def log_message(self, *args):
        pass


def run(app, receiver):
    home = app.env["HOME"]
    app.call("webhookSettings", webhookEnabled=True, webhookURL=receiver.url, webhookFormat="slack")

    def notify(event, pane, title="build", looking=False):
        return app.call("webhookNotify", event=event, id=pane, title=title, agent="Claude Code",
                        looking=looking)["notified"]

    def next_body(count):
        wait_for(lambda: len(receiver.taken()) > count, what=f"request {count + 1} at the receiver")
        request = receiver.taken()[count]
        return request, json.loads(request["body"]) if request["body"] is not None else None

    # Done for p1: one JSON post in the chosen shape.
    check(notify("done", "p1"), "done for p1 is notified")
    request, body = next_body(0)
    check(request["method"] == "POST" and request["type"] == "application/json", f"posted as JSON ({request})")
    check(re.fullmatch(r"Claude Code — build: finished \(\d\d:\d\d\)", body.get("text", "")) is not None
          and list(body) == ["text"], f"the Slack shape ({body})")

    # Suppressed and ignored notices send nothing; the ones that follow show
    # whether the repeat window was touched.
    cases = [
        ("an approval right after done is a repeat", dict(event="approval", pane="p1"), False),
        ("the user looking sends nothing", dict(event="approval", pane="p2", looking=True), False),
        ("nor touches the repeat window", dict(event="approval", pane="p2"), True),
    ]
    sent = 1
    for what, args, expected in cases:
        got = notify(**args)
        check(got == expected, f"{what} ({got})")
        sent += got
    app.call("webhookSettings", webhookEnabled=False)
    check(not notify("failed", "p3"), "the switch off sends nothing")
    app.call("webhookSettings", webhookEnabled=True)
    check(notify("failed", "p3", title=f"{home}/proj"), "and leaves the repeat window as it was")
    sent += 1
    wait_for(lambda: len(receiver.taken()) >= sent, what="the sent notices")
    texts = [json.loads(r["body"])["text"] for r in receiver.taken()]
    check(len(texts) == sent, f"one request per notice ({len(texts)} of {sent})")
    check(texts[-1].startswith("Claude Code — ~/proj: ") and home not in texts[-1],
          f"the home folder shows as ~ ({texts[-1]})")

    # Each format's request, and the result text for each answer.
    shapes = [
        ("discord", {}, lambda r: json.loads(r["body"]) == {"content": "a/b c"}),
        ("telegram", {"webhookChatID": " 42 "}, lambda r: json.loads(r["body"]) == {"chat_id": "42", "text": "a/b c"}),
        ("teams", {}, lambda r: json.loads(r["body"]) == {"text": "a/b c"}),
        ("get", {}, lambda r: r["method"] == "GET" and r["path"] == "/hooka%2Fb%20c"),
    ]
    for fmt, extra, ok in shapes:
        app.call("webhookSettings", webhookFormat=fmt, **extra)
        before = len(receiver.taken())
        result = app.call("webhookSend", message="a/b c", timeout=30)["result"]
        request = receiver.taken()[before] if len(receiver.taken()) > before else None
        check(result == "Sent ✓" and request is not None and ok(request), f"{fmt}: {request} → {result}")

    app.call("webhookSettings", webhookFormat="slack")
    results = [("a 404", 404, receiver.url, "HTTP 404"), ("a 204", 204, receiver.url, "Sent ✓"),
               ("no URL", 204, "  ", "URL is not set")]
    for what, status, url, expected in results:
        receiver.status = status
        app.call("webhookSettings", webhookURL=url)
        result = app.call("webhookSend", message="x", timeout=30)["result"]
        check(result == expected, f"{what} reads {expected!r} ({result!r})")


def main():
    if len(sys.argv) > 1:
        os.environ["TARNWICK_BIN"] = sys.argv[1]
    root = tempfile.mkdtemp(prefix="tw-webhook-")
    receiver = Receiver()
    app = App.start(root=root, extra_env={"LANG": "en_US.UTF-8", "LANGUAGE": None, "LC_ALL": None,
                                          "LC_MESSAGES": None, "http_proxy": None, "HTTP_PROXY": None})
    try:
        run(app, receiver)
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        app.stop(failed=bool(failures))
        receiver.shutdown()
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
