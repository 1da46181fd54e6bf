#!/usr/bin/env python3
"""Checks tarnwick-cloud against the stand-in of the service: sign-in with
its proof key, callbacks, sign-out, the debounced push and the conflict
limit. Usage: check-cloud.py PATH-TO-tarnwick-cloud. Exits 1 on a failure."""
import base64
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import urllib.request
from urllib.parse import parse_qs, urlparse

here = os.path.dirname(os.path.abspath(__file__))
stand_in = os.path.join(here, "..", "..", "Tests", "fixtures", "cloud", "fake_maker_cloud.py")
failures = []


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


opener = urllib.request.build_opener(NoRedirect)


def location(url):
    try:
        opener.open(url)
    except urllib.error.HTTPError as e:
        return e.headers["Location"]
    return None


class Tool:
    def __init__(self, path, env):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

    def __call__(self, op, **fields):
        self.p.stdin.write(json.dumps(dict(op=op, **fields)) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def close(self):
        self.p.stdin.close()
        self.p.wait(10)


def main():
    tool_path = sys.argv[1]
    tmp = tempfile.mkdtemp()
    server = subprocess.Popen([sys.executable, stand_in, "--log", tmp + "/requests.jsonl"], stdout=subprocess.PIPE,
                              text=True)
    root = "http://127.0.0.1:" + server.stdout.readline().split()[1]

    def control(**state):
        req = urllib.request.Request(root + "/control", json.dumps(state).encode(), method="POST")
        return json.loads(urllib.request.urlopen(req).read())

    def requests(method, path):
        return [r for r in control()["log"] if r["method"] == method and r["path"] == path]

    env = dict(os.environ, TARNWICK_DEBUG="1", TARNWICK_CLOUD_URL=root, XDG_DATA_HOME=tmp + "/data",
               XDG_CONFIG_HOME=tmp + "/config", XDG_STATE_HOME=tmp + "/state", DBUS_SESSION_BUS_ADDRESS="")
    tool = Tool(tool_path, env)
    try:
        page = tool("signIn")["url"]
        q = parse_qs(urlparse(page).query)
        b64 = re.compile(r"^[A-Za-z0-9_-]+$")
        check("page carries app=tarnwick", q["app"] == ["tarnwick"])
        check("43-character challenge", len(q["challenge"][0]) == 43 and b64.match(q["challenge"][0]))
        check("22-character state", len(q["state"][0]) == 22 and b64.match(q["state"][0]))
        callback = location(page)
        check("callback accepted", tool("callback", url=callback) == {"accepted": True})
        check("same callback again refused", tool("callback", url=callback) == {"accepted": False})
        token_post = requests("POST", "/api/app/token")[0]["body"]
        device = token_post["deviceId"]
        check("36-character upper-case deviceId", len(device) == 36 and device == device.upper())
        check("state signed in", tool("state") == {"state": "signedIn", "email": "user@example.test", "tier": "pro"})
        token = tool("keychain.get", key="cloudToken")["value"]
        keychain = tmp + "/data/tarnwick/keychain.json"
        check("keychain.json is 0600", stat.S_IMODE(os.stat(keychain).st_mode) == 0o600)

        # Items in another order; another host; a second sign-in makes the first stale.
        first = location(tool("signIn")["url"])
        second = location(tool("signIn")["url"])
        code, state = parse_qs(urlparse(second).query)["code"][0], parse_qs(urlparse(second).query)["state"][0]
        check("host Auth refused", tool("callback", url=f"tarnwick://Auth?code={code}&state={state}")["accepted"] is False)
        check("first of two sign-ins refused", tool("callback", url=first)["accepted"] is False)
        control(omit=["email", "tier"])
        check("state before code accepted", tool("callback", url=f"tarnwick://auth?state={state}&code={code}")["accepted"])
        check("no email or tier: '' and free", tool("state") == {"state": "signedIn", "email": "", "tier": "free"})

        tool("signOut")
        tool("callback", url=location(tool("signIn")["url"]))
        check("same deviceId after sign-out and in", requests("POST", "/api/app/token")[-1]["body"]["deviceId"] == device)

        # Reported changes that leave the settings as last pushed send nothing.
        tool("wait", ms=0)
        puts = len(requests("PUT", "/api/sync/tarnwick"))
        for _ in range(3):
            tool("sync.changed")
            tool("wait", ms=300)
        tool("wait", ms=2500)
        check("no change, no PUT", len(requests("PUT", "/api/sync/tarnwick")) == puts)

        # The conflict limit: every push refused, nothing reported stored.
        control(conflictAlways=True, hideStored=True, sync={"version": 0, "blob": None})
        before = len(requests("PUT", "/api/sync/tarnwick"))
        tool("sync.enable", value=True)
        check("two PUTs then error", len(requests("PUT", "/api/sync/tarnwick")) - before == 2
              and tool("sync.status") == {"status": "error"})

        secrets = [tool("keychain.get", key="cloudToken")["value"], token]
        texts = ""
        for folder in (tmp + "/config", tmp + "/state"):
            for base, _, files in os.walk(folder):
                for f in files:
                    texts += open(os.path.join(base, f), errors="replace").read()
        check("token not in tarnwick.conf or the debug log", not any(s and s in texts for s in secrets))
    finally:
        tool.close()
        server.kill()
        shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
