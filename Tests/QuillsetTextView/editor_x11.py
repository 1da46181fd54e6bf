"""quillset-edit on an X server for the checks that type and click into it
with xdotool: the check log, waiting on a condition, and one editor process
answering JSON lines."""

import json
import os
import subprocess
import time

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f"  ({detail})"), flush=True)
    if not ok:
        failures.append(name)


def wait_for(probe, timeout=60):
    """Polls `probe` until it answers something true; returns the last answer."""
    end = time.monotonic() + timeout
    while True:
        answer = probe()
        if answer or time.monotonic() > end:
            return answer


class Editor:
    """`docs` holds the files the editor opens, `shots` its screenshots."""

    def __init__(self, edit, docs, shots, text, *args):
        path = os.path.join(docs, f"doc{len(os.listdir(docs))}.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self.shots = shots
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        self.p = subprocess.Popen([edit, path, "--width", "700", "--height", "400", *args], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        self.cmd("metrics")  # answered once the window has settled
        found = subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--name", "^quillset-edit$"],
                               capture_output=True, text=True, check=True)
        self.win = found.stdout.split()[0]
        self.xdo("windowfocus", "--sync", self.win)

    def cmd(self, c):
        self.p.stdin.write(json.dumps(c) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], check=True)

    def type(self, s):
        self.xdo("type", "--delay", "30", s)

    def key(self, *names):
        self.xdo("key", "--delay", "30", *names)

    def text(self):
        return self.cmd("text")

    def until(self, test, timeout=60):
        return wait_for(lambda: (lambda t: t if test(t) else None)(self.text()), timeout) or self.text()

    def shot(self, name):
        self.cmd({"cmd": "shot", "path": os.path.join(self.shots, name)})

    def close(self):
        self.cmd("quit")
        self.p.wait(timeout=30)
