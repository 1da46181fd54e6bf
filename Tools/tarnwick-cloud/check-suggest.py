#!/usr/bin/env python3
"""Checks cloud suggestions, the ledger, improvement reports and the daily
suggestion counts from outside, through tarnwick-cloud and the stand-in of
the service; with a second argument, also that the real application posts
its queued improvement events when it gets SIGTERM.
Usage: check-suggest.py PATH-TO-tarnwick-cloud [PATH-TO-tarnwick]. Exits 1 on
a failure."""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
stand_in = os.path.join(here, "..", "..", "Tests", "fixtures", "cloud", "fake_maker_cloud.py")
failures = []
OPENAI_KEY = "sk-proj-Q7vLm2Xr9TbK4wYp8NcJ3dHf"
RANDOM_KEY = "Zq8Xr2Lm9Vb4Nc7Kd1Fs6Hg3Jt5Wy0PaQeRuTiOo"


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


class Service:
    def __init__(self):
        self.p = subprocess.Popen([sys.executable, stand_in], stdout=subprocess.PIPE, text=True)
        self.root = "http://127.0.0.1:" + self.p.stdout.readline().split()[1]

    def control(self, **state):
        req = urllib.request.Request(self.root + "/control", json.dumps(state).encode(), method="POST")
        return json.loads(urllib.request.urlopen(req).read())

    def requests(self, path):
        return [r for r in self.control()["log"] if r["path"] == path]

    def script(self, mode, candidates, status=200):
        self.control(suggest={mode: {"status": status, "candidates": candidates}})


class Tool:
    def __init__(self, path, env):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

    def __call__(self, op, **fields):
        self.p.stdin.write(json.dumps(dict(op=op, **fields)) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def close(self):
        self.p.stdin.close()
        self.p.wait(20)


def folders(tmp):
    for sub in ("data/tarnwick", "config/tarnwick", "home", "run"):
        os.makedirs(os.path.join(tmp, sub), mode=0o700, exist_ok=True)
    with open(os.path.join(tmp, "config/tarnwick/tarnwick.conf"), "w") as f:
        f.write("[General]\ncloudSuggest=true\n")


def environment(tmp, root):
    return dict(os.environ, TARNWICK_DEBUG="1", TARNWICK_CLOUD_URL=root, XDG_DATA_HOME=tmp + "/data",
                XDG_CONFIG_HOME=tmp + "/config", XDG_STATE_HOME=tmp + "/state", XDG_RUNTIME_DIR=tmp + "/run",
                HOME=tmp + "/home", DBUS_SESSION_BUS_ADDRESS="", QT_QPA_PLATFORM="offscreen")


def suggestions(tool, service, tmp):
    home = tmp + "/home"
    service.control(tokens={"T": {"email": "a@b.test", "tier": "pro"}})
    tool("keychain.set", key="cloudToken", value="T")
    service.script("shell_failure", [{"text": "sudo git status", "why": "root", "confidence": 0.99},
                                     {"text": "git status", "why": "typo", "confidence": 0.72}])
    tail = ["export OPENAI_API_KEY=" + OPENAI_KEY, "token " + RANDOM_KEY, "not found: gti in " + home + "/src"]
    out = tool("suggest", outcome={"cmd": "gti status", "exit": 127, "tail": tail, "cwd": home})
    s = out["suggestion"]
    check("git status at 0.9", s and s["text"] == "git status" and abs(s["confidence"] - 0.9) < 1e-9)
    posts = service.requests("/api/suggest")
    check("one POST suggest", len(posts) == 1)
    body = posts[0]["body"]
    check("Bearer T", posts[0]["authorization"] == "Bearer T")
    ctx = body["ctx"]
    check("v 1, mode, max 3", body["v"] == 1 and body["mode"] == "shell_failure" and body["max"] == 3)
    check("command, exitCode, kinds", ctx["command"] == "gti status" and ctx["exitCode"] == 127
          and ctx["cwdKind"] == "home" and ctx["projectKind"] == "unknown")
    check("stderrTail masked with ~",
          OPENAI_KEY not in ctx["stderrTail"] and RANDOM_KEY not in ctx["stderrTail"] and "~/src" in ctx["stderrTail"]
          and "\u27e8" in ctx["stderrTail"] and home not in ctx["stderrTail"])
    ledger_path = tmp + "/data/tarnwick/cloud-ledger.json"
    ledger = json.load(open(ledger_path))
    pretty = json.dumps(body, indent=2, sort_keys=True, ensure_ascii=False, separators=(",", " : ")).replace("/", "\\/")
    check("ledger payload pretty and sorted", ledger[0]["payload"] == pretty)
    check("ledger status 200, upper-case id", ledger[0]["status"] == 200 and ledger[0]["id"] == ledger[0]["id"].upper())
    check("ledger 0600", stat.S_IMODE(os.stat(ledger_path).st_mode) == 0o600)
    check("no key in the ledger", OPENAI_KEY not in open(ledger_path).read())

    # Throttles on the moved clock.
    tool("clock", advance=30)
    tool("suggest", outcome={"cmd": "gti status", "exit": 127})
    check("same failure 30 s later not sent", len(service.requests("/api/suggest")) == 1)
    tool("clock", advance=31)
    tool("suggest", outcome={"cmd": "gti status", "exit": 127})
    check("61 s later sent", len(service.requests("/api/suggest")) == 2)

    service.script("agent_reply", [{"text": "「はい」", "confidence": 0.9}])
    tool("clock", advance=4)
    check("reply bare", tool("reply", screenTail="Continue?", kind="claude")["reply"] == "はい")
    tool("clock", advance=2)
    check("reply 2 s later throttled", tool("reply", screenTail="Continue?", kind="claude")["reply"] is None
          and len(service.requests("/api/suggest")) == 3)

    service.script("nl_command", [{"text": "git checkout main", "confidence": 0.6}])
    tool("clock", advance=2)
    out = tool("nl", query="switch to main", cwd=home)
    check("nl caution accepted at 0.6", out == {"command": "git checkout main", "status": 200})
    service.script("nl_command", [], status=401)
    tool("clock", advance=2)
    check("nl 401", tool("nl", query="x", cwd=home) == {"command": None, "status": 401})
    tool("clock", advance=400)
    before = len(service.requests("/api/suggest"))
    tool("suggest", outcome={"cmd": "gti log", "exit": 127})
    tool("reply", screenTail="Continue?", kind="codex")
    check("401 silences every mode", len(service.requests("/api/suggest")) == before)


def improvements(tool, service, tmp):
    queue = tmp + "/data/tarnwick/improve-queue.jsonl"
    service.control(improveStatus=500)
    tool("improve.record", name="suggest.cloud", props={"long": "x" * 300, "list": [1]})
    tool("improve.flush")
    check("500 keeps the queue", os.path.exists(queue) and len(open(queue).read().splitlines()) >= 1)
    service.control(improveStatus=200)
    tool("improve.flush")
    batches = service.requests("/api/improve")
    events = batches[-1]["body"]["events"]
    long_props = [e["p"] for e in events if "long" in e["p"]]
    check("256 characters, list left out", long_props and long_props[0] == {"long": "x" * 256})
    check("200 empties the queue", not os.path.exists(queue))
    check("bearer with a token", batches[-1]["authorization"] == "Bearer T")


def telemetry(tool, service, tmp):
    out = tool("telemetry.daily", force=False)
    check("first check sets the day", out["reportedDay"] != "")
    conf = open(tmp + "/config/tarnwick/tarnwick.conf").read()
    check("reportedDay stored", "suggestTelemetry.reportedDay=" + out["reportedDay"] in conf)
    for _ in range(10):
        tool("telemetry.bump", name="shown.mirror")
    counts = tmp + "/data/tarnwick/suggest-telemetry.json"
    check("nothing written at once", not os.path.exists(counts))
    tool("wait", ms=5500)
    check("written 5 s later", json.load(open(counts)) == {"shown.mirror": 10})
    tool("clock", advance=86400)
    tool("telemetry.bump", name="accepted.agentReply")
    tool("improve.flush")
    daily = [e for b in service.requests("/api/improve") for e in b["body"]["events"] if e["n"] == "ghost.daily"]
    check("ghost.daily for the previous day", daily and daily[0]["p"] == {
        "day": out["reportedDay"], "shown_mirror": 10, "accepted_agentReply": 1})


def sigterm(app):
    tmp = tempfile.mkdtemp()
    service = Service()
    try:
        folders(tmp)
        now = time.time()
        with open(tmp + "/data/tarnwick/improve-queue.jsonl", "w") as f:
            for i in range(5):
                f.write(json.dumps({"t": now, "n": "queued", "p": {"i": i}}) + "\n")
        env = environment(tmp, service.root)
        p = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log = tmp + "/state/tarnwick/debug.log"
        end = time.time() + 30
        while time.time() < end and not (os.path.exists(log) and "didFinishLaunching 完了" in open(log).read()):
            time.sleep(0.2)
        p.send_signal(signal.SIGTERM)
        sent = time.time()
        p.wait(15)
        batches = service.requests("/api/improve")
        names = [e["n"] for b in batches for e in b["body"]["events"]]
        check("SIGTERM posts the queued batch", len(batches) == 1 and names.count("queued") == 5
              and "app.env" in names)
        check("within 2 s", batches and batches[0]["time"] - sent < 2.0)
    finally:
        service.p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    tmp = tempfile.mkdtemp()
    service = Service()
    folders(tmp)
    tool = Tool(sys.argv[1], environment(tmp, service.root))
    try:
        suggestions(tool, service, tmp)
        improvements(tool, service, tmp)
        telemetry(tool, service, tmp)
    finally:
        tool.close()
        service.p.kill()
        shutil.rmtree(tmp, ignore_errors=True)
    if len(sys.argv) > 2:
        sigterm(sys.argv[2])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
