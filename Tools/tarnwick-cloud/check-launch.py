#!/usr/bin/env python3
"""Checks the application's launch against the stand-in of the service, in
temporary folders and offscreen: with a token stored it sends one GET me with
that bearer and applies the newer synced settings without pushing; a 401
removes the account items and keeps the device id.
Usage: check-launch.py PATH-TO-tarnwick. Exits 1 on a failure."""
import json
import shutil
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
stand_in = os.path.join(here, "..", "..", "Tests", "fixtures", "cloud", "fake_maker_cloud.py")
failures = []
blob = json.dumps({"agentReply": True, "autoCopy": True, "bellSound": True, "completionMenu": True,
                   "confirmClose": True, "confirmPaste": True, "cursorBlink": True, "cursorShape": "bar",
                   "failureSuggest": True, "fontSize": 40, "ghost": True, "notifyCompletion": True,
                   "optionMeta": True, "restoreTabs": True, "scrollback": 50, "themeName": "auto"},
                  separators=(",", ":"), sort_keys=True)


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def wait_for(condition, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.2)
    return False


def launch(app, known_token):
    tmp = tempfile.mkdtemp()
    state = {"sync": {"version": 3, "blob": blob}}
    if known_token:
        state["tokens"] = {"tok-1": {"email": "a@b.test", "tier": "pro"}}
    server = subprocess.Popen([sys.executable, stand_in, "--state", json.dumps(state)], stdout=subprocess.PIPE,
                              text=True)
    root = "http://127.0.0.1:" + server.stdout.readline().split()[1]

    def log():
        return json.loads(urllib.request.urlopen(root + "/control").read())["log"]

    data = os.path.join(tmp, "data", "tarnwick")
    os.makedirs(data, mode=0o700)
    keychain = os.path.join(data, "keychain.json")
    with os.fdopen(os.open(keychain, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        json.dump({"cloudToken": "tok-1", "cloudEmail": "old@b.test", "cloudTier": "free", "cloudDeviceID": "DEV"}, f)
    config = os.path.join(tmp, "config", "tarnwick")
    os.makedirs(config, mode=0o700)
    conf = os.path.join(config, "tarnwick.conf")
    with open(conf, "w") as f:
        f.write("[General]\nfontName=Old Mono\n")
    os.makedirs(os.path.join(tmp, "run"), mode=0o700)
    env = dict(os.environ, TARNWICK_DEBUG="1", TARNWICK_CLOUD_URL=root, QT_QPA_PLATFORM="offscreen",
               XDG_DATA_HOME=tmp + "/data", XDG_CONFIG_HOME=tmp + "/config", XDG_STATE_HOME=tmp + "/state",
               XDG_RUNTIME_DIR=tmp + "/run", DBUS_SESSION_BUS_ADDRESS="")
    app_process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        got_me = wait_for(lambda: any(r["path"] == "/api/me" for r in log()))
        if known_token:
            wait_for(lambda: "cloudSyncBaseVersion" in open(conf).read())
        time.sleep(3)  # room for a push that must not come
        requests = log()
        settings = open(conf).read()
        items = json.load(open(keychain))
    finally:
        app_process.terminate()
        app_process.wait(15)
        server.kill()
    me = [r for r in requests if r["path"] == "/api/me"]
    check("one GET me with the stored bearer", got_me and len(me) == 1 and me[0]["authorization"] == "Bearer tok-1")
    return requests, settings, items, tmp


def main():
    app = sys.argv[1]
    requests, settings, items, tmp = launch(app, known_token=True)
    check("scrollback 100", "scrollback=100\n" in settings)
    check("fontSize 32", "fontSize=32\n" in settings)
    check("no fontName", "fontName" not in settings)
    check("base version 3", "cloudSyncBaseVersion=3\n" in settings)
    check("no PUT", not any(r["method"] == "PUT" for r in requests))
    check("token not in tarnwick.conf", "tok-1" not in settings)
    debug_log = os.path.join(tmp, "state", "tarnwick", "debug.log")
    check("token not in the debug log", os.path.exists(debug_log) and "tok-1" not in open(debug_log).read())
    shutil.rmtree(tmp, ignore_errors=True)

    requests, settings, items, tmp = launch(app, known_token=False)
    check("401 removes token, e-mail and tier, keeps the device id", items == {"cloudDeviceID": "DEV"})
    shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
