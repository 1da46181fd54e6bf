#!/usr/bin/env python3
"""The tray icon and the updater under a real X server with the `trayer`
tray and openbox (run under `xvfb-run -a`): the icon is docked with the
tool tip "tarnwick"; a right click on it opens the menu (Open in Notch
disabled without the companion, no "Check for Updates…" without a feed);
after the close button hid the only window, a left click brings one back. A second instance names a loopback feed
signed with a key made here (openssl): its menu has "Check for Updates…", a
newer version reads "available" with its notes, the download is kept not
executable and never run, and a feed with one flipped byte is refused with
nothing downloaded. A screenshot of the open menu is kept.

    xvfb-run -a -s "-screen 0 1280x800x24" python3 Tests/EndToEnd/x11_tray_check.py [OUTDIR]
"""
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402

BASE_MENU = ["Show Window", "New Window", "Open in Notch", "Settings…", "Quit tarnwick"]


def start_tray():
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "24", "--transparent", "false", "--SetDockType", "true"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(bool(wait(lambda: xdotool("search", "--class", "trayer"))), "trayer is up")
    return tray


def titles(view):
    return [i["title"] for i in view["menu"]]


def click(rect, button):
    x, y, w, h = rect
    pointer_at(x + w // 2, y + h // 2)
    xdotool("click", str(button))


def tray_checks(outdir):
    app = App.start(second=False)
    try:
        view = wait(lambda: (lambda v: v if v.get("available") and v["geometry"][2] > 0 else None)(
            app.call("statusItem")))
        check(bool(view), f"the icon is docked in the tray ({app.call('statusItem')})")
        view = app.call("statusItem")
        check(view["tooltip"] == "tarnwick", "its tool tip is tarnwick")
        check(titles(view) == BASE_MENU, f"the menu without a feed: {titles(view)}")
        notch = next((i for i in view["menu"] if i["title"] == "Open in Notch"), {})
        check(notch.get("enabled") is False, "Open in Notch is disabled without the companion")

        click(view["geometry"], 3)
        check(bool(wait(lambda: app.call("statusItem")["menuOpen"])), "a right click on the icon opens the menu")
        subprocess.run(["import", "-window", "root", os.path.join(outdir, "tray-menu.png")], check=False)
        xdotool("key", "Escape")
        wait(lambda: not app.call("statusItem")["menuOpen"])

        window = wait(lambda: (xdotool("search", "--onlyvisible", "--class", "tarnwick").split() or [None])[0])
        subprocess.run(["wmctrl", "-i", "-c", hex(int(window or 0))], check=False)
        check(bool(wait(lambda: not any(w["visible"] for w in app.call("windows")["windows"]))),
              "the close button leaves no window on screen")
        click(app.call("statusItem")["geometry"], 1)
        check(bool(wait(lambda: any(w["visible"] for w in app.call("windows")["windows"]))),
              "a left click with no window on screen shows one")
    finally:
        app.stop(failed=bool(failures))


def make_key(folder):
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True)
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    import base64
    return key, base64.b64encode(der[-32:]).decode()


def sign(key, data, folder):
    path = os.path.join(folder, "feed.bin")
    with open(path, "wb") as f:
        f.write(data)
    sig = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", path], check=True,
                         capture_output=True).stdout
    import base64
    return base64.b64encode(sig) + b"\n"


class Files(http.server.BaseHTTPRequestHandler):
    files = {}
    requests = []

    def do_GET(self):
        Files.requests.append(self.path)
        body = Files.files.get(self.path)
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")

    def log_message(self, *args):
        pass


def updater_checks(folder):
    server = http.server.HTTPServer(("127.0.0.1", 0), Files)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_port}"
    marker = os.path.join(folder, "ran")
    payload = f"#!/bin/sh\ntouch '{marker}'\n".encode()
    key, public = make_key(folder)
    feed = json.dumps({"version": "99.0.0", "url": f"{base}/pkg/tarnwick_99.0.0.sh", "size": len(payload),
                       "sha256": hashlib.sha256(payload).hexdigest(), "notes": "Faster scrolling."}).encode()
    Files.files = {"/feed.json": feed, "/feed.json.sig": sign(key, feed, folder), "/pkg/tarnwick_99.0.0.sh": payload}
    app = App.start(extra_env={"TARNWICK_E2E_UPDATE_FEED": f"{base}/feed.json", "TARNWICK_E2E_UPDATE_KEY": public})
    try:
        view = app.call("statusItem")
        check("Check for Updates…" in titles(view), f"with a feed the menu has Check for Updates… ({titles(view)})")
        state = app.call("updater", check=True)
        check(state["configured"] and state["state"] == "available" and state["version"] == "99.0.0"
              and state["detail"] == "Faster scrolling.", f"a newer signed version is available ({state})")
        got = app.call("updater", download=True)
        path = got.get("path", "")
        check(got["state"] == "downloaded" and os.path.isfile(path), f"the download is kept ({got})")
        check(os.path.isfile(path) and os.stat(path).st_mode & 0o111 == 0, "and is not executable")
        check(not os.path.exists(marker), "and never ran")

        flipped = bytearray(feed)
        flipped[feed.index(b"Faster")] ^= 1
        Files.files["/feed.json"] = bytes(flipped)
        Files.requests.clear()
        state = app.call("updater", check=True)
        check(state["state"] == "refused", f"one flipped byte is refused ({state})")
        app.call("updater", download=True)
        check(not any(r.startswith("/pkg/") for r in Files.requests), "and nothing is downloaded")

        # A signed feed whose digest the download does not match.
        wrong = json.dumps({"version": "99.0.1", "url": f"{base}/pkg/tarnwick_99.0.1.sh", "size": len(payload),
                            "sha256": hashlib.sha256(b"other").hexdigest(), "notes": "Wrong digest."}).encode()
        Files.files.update({"/feed.json": wrong, "/feed.json.sig": sign(key, wrong, folder),
                            "/pkg/tarnwick_99.0.1.sh": payload})
        check(app.call("updater", check=True)["state"] == "available", "a feed with another digest is offered")
        got = app.call("updater", download=True)
        downloads = os.path.dirname(path) if path else ""
        left = [n for n in os.listdir(downloads) if n.startswith("tarnwick_99.0.1")] if downloads else ["?"]
        check(got["state"] == "refused" and "/pkg/tarnwick_99.0.1.sh" in Files.requests and not left,
              f"a download with the wrong digest is refused and removed ({got}, left {left})")
        check(not os.path.exists(marker), "and never ran")
    finally:
        app.stop(failed=bool(failures))
        server.shutdown()


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tray-check-")
    os.makedirs(outdir, exist_ok=True)
    if not shutil.which("trayer"):
        print("FAIL trayer is not installed (scripts/install-deps.sh)")
        return 1
    # A window manager for the close button; trayer docks beside it.
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(bool(wait(lambda: "openbox" in subprocess.run(["wmctrl", "-m"], capture_output=True, text=True).stdout.lower())),
          "openbox manages the screen")
    tray = start_tray()
    folder = tempfile.mkdtemp(prefix="tray-update-")
    try:
        tray_checks(outdir)
        updater_checks(folder)
    finally:
        tray.terminate()
        tray.wait()
        wm.terminate()
        wm.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"screenshot: {outdir}/tray-menu.png")
    print(("FAILED: " + "; ".join(failures)) if failures else "all tray checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
