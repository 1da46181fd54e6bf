#!/usr/bin/env python3
"""The settings window's remote devices card under a real X server, clicked
with xdotool: dimmed while remote viewing is off, the switch, the pairing QR
code read back with zbarimg, Copy read back with xclip, Return cancelling each
confirmation, Revoke seen by the phone's next authentication, and the
emergency action changing the code, after which the old code pairs no phone.

    xvfb-run -a -s "-screen 0 1600x1200x24" python3 Tests/EndToEnd/x11_remote_card_check.py [OUTDIR]

Needs openbox, xdotool, xclip, zbarimg (zbar-tools) and ImageMagick's import;
TARNWICK_BIN names the program (default build/Sources/Tarnwick/tarnwick).
Screenshots are kept in OUTDIR (default: a temporary folder).
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_pairing_check import Phone, Viewer  # noqa: E402
from twdriver import App  # noqa: E402
from x11check import check, failures, pointer_at, wait, xdotool  # noqa: E402


def shot(out, name):
    path = os.path.join(out, name)
    subprocess.run(["import", "-window", "root", path], check=False, timeout=20)
    return path


def card(app, reopen=False):
    """The card's state, once the settings window shows it. The card reads the
    phones each time it comes on screen: `reopen` shows it again."""
    if reopen:
        app.call("remoteCard", reopen=True)
    reply = wait(lambda: (lambda r: r if "buttons" in r else None)(app.call("remoteCard")))
    if reply is None:
        raise RuntimeError(f"remoteCard never answered the card: {app.call('remoteCard')}")
    return reply


def button(app, text):
    """The button once laid out (a page just shown may not be yet)."""
    def laid_out():
        b = next((b for b in card(app)["buttons"] if b["text"] == text), None)
        return b if b and b["rect"][2] > 0 and b["rect"][3] > 0 else None
    return wait(laid_out)


def click(app, text):
    b = button(app, text)
    if not check(b is not None, f"the card shows {text!r}"):
        return False
    x, y, w, h = b["rect"]
    pointer_at(x + w / 2, y + h / 2)
    xdotool("click", "1")
    return True


def dialog(app):
    return app.call("dialog")


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5)
    return out.stdout if out.returncode == 0 else None


def pair(app, phone, secret=None):
    """Registers `phone` through the LAN listener, approved by Allow; with
    `secret` (an old pairing code's), the reply to the request itself."""
    st = app.call("remoteStatus")
    viewer = Viewer(st["lan"]["port"])
    host_nonce = viewer.recv()["hostNonce"]
    viewer.send({"kind": "register-request", "device": phone.descriptor, "viewerNonce": "v1",
                 "secretProof": phone.proof(secret or st["compactCode"].split(".")[1], host_nonce, "v1")})
    first = viewer.recv()
    if first.get("kind") != "pending-approval":
        viewer.close()
        return first
    wait(lambda: dialog(app)["open"])
    app.call("dialog", button="Allow")
    reply = viewer.recv()
    viewer.close()
    return reply


def authenticate(app, phone):
    st = app.call("remoteStatus")
    viewer = Viewer(st["lan"]["port"])
    host_nonce = viewer.recv()["hostNonce"]
    message = f"auth|{host_nonce}|v2|{st['lan']['sid']}"
    viewer.send({"kind": "auth-request", "deviceId": phone.descriptor["deviceId"], "viewerNonce": "v2",
                 "signature": phone.sign(message)})
    reply = viewer.recv()
    viewer.close()
    return reply


def confirm_cancelled_by_return(app, opener, title):
    """Opens a confirmation with `opener`; Return must close it as Cancel."""
    if not click(app, opener):
        return
    asked = wait(lambda: (lambda d: d if d["open"] else None)(dialog(app)))
    check(bool(asked) and asked["text"] == title, f"{opener} asks first ({asked})")
    xdotool("key", "Return")
    check(wait(lambda: not dialog(app)["open"]), f"Return closes the {opener} question")


def confirm(app, opener, action):
    if not click(app, opener):
        return
    wait(lambda: dialog(app)["open"])
    app.call("dialog", button=action)
    wait(lambda: not dialog(app)["open"])


def run(app, out):
    # Tall enough for the pairing area and the phones without scrolling.
    app.call("openSettings", tab="remote", width=760, height=1150)
    first = card(app)
    check(not first["enabled"] and not first["sectionsInteractive"] and not first["emergency"]
          and first["devices"] == [], f"off and without phones: dimmed, no emergency box ({first})")
    click(app, "Show pairing code")
    check(not card(app)["showPairing"], "a dimmed Show pairing code ignores the click")
    shot(out, "card-off.png")

    click(app, "switch")
    check(wait(lambda: card(app)["enabled"]), "the switch turns remote viewing on")
    check(wait(lambda: app.call("remoteStatus")["lan"]["listening"]), "and starts the listener at once")
    check(card(app)["emergency"], "with remote viewing on the emergency box shows")

    click(app, "Show pairing code")
    check(wait(lambda: card(app)["qrCode"]), "Show pairing code draws the QR code")
    decoded = wait(lambda: subprocess.run(["zbarimg", "--raw", "-q", shot(out, "card-pairing.png")],
                                          capture_output=True, text=True).stdout.strip())
    st = app.call("remoteStatus")
    try:
        payload = json.loads(decoded)
    except (TypeError, ValueError):
        payload = None
    check(isinstance(payload, dict) and list(payload) == ["k", "n", "s", "u", "v"],
          f"zbarimg reads the payload's JSON with its keys sorted ({decoded!r})")
    if isinstance(payload, dict):
        check(payload.get("s") == st["compactCode"].split(".")[1], "its s is the pairing secret")
        check(payload.get("k") == st["hostKey"], "its k is the host key")

    click(app, "Copy")
    check(wait(lambda: card(app)["copied"]), "Copy reads Copied")
    code = card(app)["compactCode"]
    check(wait(lambda: clipboard() == code), f"the clipboard holds the compact code ({clipboard()!r})")
    check(wait(lambda: not card(app)["copied"]), "Copied goes back after a moment")

    phone = Phone("phone-card", name="Card phone", model="Pixel 8")
    check((pair(app, phone) or {}).get("kind") == "accepted", "a phone pairs")
    check([d["deviceId"] for d in card(app)["devices"]] == [], "the card lists phones as it comes on screen")
    check([d["deviceId"] for d in card(app, reopen=True)["devices"]] == ["phone-card"],
          "shown again, the card lists it")
    click(app, "Show pairing code")
    check(wait(lambda: card(app)["compactCode"]), "the shown-again card shows the code once asked")
    shot(out, "card-device.png")

    confirm_cancelled_by_return(app, "Revoke", "Revoke this device?")
    check(not card(app)["devices"][0]["revoked"], "cancelled: the phone is not revoked")
    confirm(app, "Revoke", "Revoke")
    check(wait(lambda: card(app)["devices"][0]["revoked"]), "Revoke marks the row")
    check(authenticate(app, phone) == {"kind": "denied", "reason": "revoked"},
          "the revoked phone's next authentication is refused as revoked")

    other = Phone("phone-two", name="Second phone", model="Pixel 7")
    pair(app, other)
    before_code = card(app)["compactCode"]
    confirm_cancelled_by_return(app, "Revoke all and issue a new code", "Revoke every paired iPhone?")
    check(card(app)["compactCode"] == before_code, "cancelled: the code stays")
    confirm(app, "Revoke all and issue a new code", "Revoke all and issue a new code")
    check(wait(lambda: card(app)["compactCode"] != before_code), "the emergency action changes the code")
    late = pair(app, Phone("phone-late", name="Late phone", model="Pixel 6"), secret=before_code.split(".")[1])
    check((late or {}).get("reason") == "badProof", f"the old code no longer pairs a phone ({late})")
    check(all(d["revoked"] for d in card(app)["devices"]), "and revokes every phone")
    shot(out, "card-emergency.png")


def main():
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run -a", file=sys.stderr)
        return 2
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tw-remote-card-")
    os.makedirs(out, exist_ok=True)
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    root = tempfile.mkdtemp(prefix="tw-e2e-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\nremoteEnabled=false\n")
    # The secret store's file form: no session bus.
    app = App.start(second=False, root=root, extra_env={"DBUS_SESSION_BUS_ADDRESS": None})
    try:
        check(wait(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0),
              "openbox manages the screen")
        run(app, out)
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        app.stop(failed=bool(failures))
        wm.terminate()
        wm.wait()
    print(f"screenshots in {out}")
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
