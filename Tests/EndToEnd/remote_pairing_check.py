#!/usr/bin/env python3
"""Pairs a phone with a normal tarnwick instance over loopback, from outside.

    python3 Tests/EndToEnd/remote_pairing_check.py [TARNWICK_BIN]

The viewer is written here with the standard library (a minimal WebSocket
client) and `cryptography` (its P-256 key): registration with a good and a
bad proof, the approval dialog answered through the test socket, the host's
signature checked, authentication with good and bad signatures, the
throttles, the time-out of a silent viewer, malformed frames, and a restart
that keeps the host key and session id (and one that replaces a damaged key).
"""
import base64
import hashlib
import hmac
import json
import os
import socket
import stat
import struct
import sys
import time

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from twdriver import App  # noqa: E402
from waits import poll, wait_for  # noqa: E402

failures = []
apps = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Viewer:
    """A WebSocket client: text frames only, masked as a client must."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=15)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("closed during the upgrade")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError(head.decode(errors="replace"))

    def send_text(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        n = len(data)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def send(self, frame):
        self.send_text(json.dumps(frame))

    def _exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise ConnectionError("closed")
            out += chunk
        return out

    def frame(self):
        """The next frame as (opcode, payload)."""
        b0, b1 = self._exact(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._exact(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._exact(8))[0]
        return b0 & 0x0F, self._exact(n)

    def recv(self, timeout=15):
        """The next text frame as JSON; None when the host closed."""
        self.sock.settimeout(timeout)
        try:
            while True:
                opcode, payload = self.frame()
                if opcode == 8:
                    return None
                if opcode == 1:
                    return json.loads(payload)
        except (ConnectionError, OSError):
            return None

    def close(self):
        self.sock.close()


class Phone:
    def __init__(self, device_id, name="Ada's phone", model="Pixel 8"):
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.public = self.key.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        self.descriptor = {"deviceId": device_id, "publicKey": base64.b64encode(self.public).decode(),
                           "name": name, "model": model}

    def proof(self, secret, host_nonce, viewer_nonce):
        message = "|".join(["register", host_nonce, viewer_nonce, self.descriptor["deviceId"], self.public.hex()])
        return hmac.new(secret.encode(), message.encode(), hashlib.sha256).hexdigest()

    def sign(self, text):
        r, s = decode_dss_signature(self.key.sign(text.encode(), ec.ECDSA(hashes.SHA256())))
        return base64.b64encode(r.to_bytes(32, "big") + s.to_bytes(32, "big")).decode()


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def verify_host(host_key, signature_b64, host_nonce, viewer_nonce, sid):
    raw = base64.b64decode(signature_b64)
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), host_key)
    der = encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big"))
    try:
        key.verify(der, f"hostAuth|{host_nonce}|{viewer_nonce}|{sid}".encode(), ec.ECDSA(hashes.SHA256()))
        return True
    except InvalidSignature:
        return False


def start(root=None):
    extra = {"DBUS_SESSION_BUS_ADDRESS": None}  # the secret store's file form, which the check can damage
    app = App.start(second=False, root=root, extra_env=extra)
    apps.append(app)
    return app


def main():
    if len(sys.argv) > 1:
        os.environ["TARNWICK_BIN"] = sys.argv[1]
    import tempfile
    root = tempfile.mkdtemp(prefix="tw-remote-")
    os.makedirs(f"{root}/config/tarnwick", mode=0o700)
    with open(f"{root}/config/tarnwick/tarnwick.conf", "w") as f:
        f.write("[General]\nremoteEnabled=true\n")
    app = start(root)
    try:
        run(app, root)
    except Exception as e:  # report, then show the log
        check(False, f"exception {e!r}")
    finally:
        if failures:
            print(apps[-1].log()[-6000:], file=sys.stderr)
        for a in apps:
            a.stop(remove=False)
        import shutil
        shutil.rmtree(root, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


def status(app):
    return app.call("remoteStatus")


def open_viewer(app):
    viewer = Viewer(status(app)["lan"]["port"])
    challenge = viewer.recv()
    return viewer, challenge


def run(app, root):
    st = wait_for(lambda: (s := status(app))["lan"]["listening"] and s, what="the LAN listener")
    port, sid = st["lan"]["port"], st["lan"]["sid"]
    host_key = b64url(st["hostKey"])
    secret = st["compactCode"].split(".")[1]
    check(len(host_key) == 65 and host_key[0] == 4, "host key is an X9.63 P-256 point")
    check(hashlib.sha256(f"tw1:{secret}".encode()).hexdigest()[:32] == sid, "sid derives from the pairing secret")

    # Registration, approved.
    phone = Phone("phone-A")
    viewer, challenge = open_viewer(app)
    check(challenge and challenge["kind"] == "challenge" and len(challenge["hostNonce"]) == 32
          and all(c in "0123456789abcdef" for c in challenge["hostNonce"]), "first frame is a 32-hex challenge")
    hn = challenge["hostNonce"]
    viewer.send({"kind": "register-request", "device": phone.descriptor, "viewerNonce": "v1",
                 "secretProof": phone.proof(secret, hn, "v1")})
    check(viewer.recv() == {"kind": "pending-approval"}, "good proof gets pending-approval")
    dialog = wait_for(lambda: (d := app.call("dialog"))["open"] and d, what="the approval dialog")
    check(dialog["text"] == "Allow remote connection?", "dialog asks to allow the connection")
    check("Ada's phone (Pixel 8)" in dialog["informativeText"], "dialog names the device and its model")
    app.call("dialog", button="Allow")
    accepted = viewer.recv()
    check(accepted and accepted["kind"] == "accepted", "Allow gives accepted")
    check(accepted and verify_host(host_key, accepted["hostSignature"], hn, "v1", sid),
          "host signature verifies under the reported host key")
    viewer.close()
    path = f"{root}/data/tarnwick/remote-devices.json"
    check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "remote-devices.json is 0600")
    with open(path) as f:
        check([d["descriptor"]["deviceId"] for d in json.load(f)] == ["phone-A"], "the file holds the record")

    def auth(device_id, good=True, signer=phone):
        v, c = open_viewer(app)
        msg = f"auth|{c['hostNonce']}|v2|{sid}"
        v.send({"kind": "auth-request", "deviceId": device_id, "viewerNonce": "v2",
                "signature": signer.sign(msg if good else msg + "!")})
        reply = v.recv()
        v.close()
        return reply

    reply = auth("phone-A")
    check(reply and reply["kind"] == "accepted", "a signed auth-request is accepted")
    seen = status(app)["devices"][0].get("lastSeenAt")
    check(seen is not None, "authentication sets lastSeenAt")
    check(auth("nobody") == {"kind": "denied", "reason": "notRegistered"}, "unknown id gets notRegistered")
    replies = [auth("phone-A", good=False) for _ in range(4)]
    check(replies[:3] == [{"kind": "denied", "reason": "badProof"}] * 3, "three bad signatures get badProof")
    check(replies[3] == {"kind": "denied", "reason": "tooManyAttempts"}, "the fourth gets tooManyAttempts")

    # A registration while the dialog is up, then a denial.
    b, c = Phone("phone-B"), Phone("phone-C")
    vb, cb = open_viewer(app)
    vb.send({"kind": "register-request", "device": b.descriptor, "viewerNonce": "v3",
             "secretProof": b.proof(secret, cb["hostNonce"], "v3")})
    check(vb.recv() == {"kind": "pending-approval"}, "second phone waits for approval")
    wait_for(lambda: app.call("dialog")["open"], what="the approval dialog")
    vc, cc = open_viewer(app)
    vc.send({"kind": "register-request", "device": c.descriptor, "viewerNonce": "v4",
             "secretProof": c.proof(secret, cc["hostNonce"], "v4")})
    check(vc.recv() == {"kind": "pending-approval"} and vc.recv() == {"kind": "denied", "reason": "userDenied"},
          "a registration during the dialog gets pending-approval, then userDenied")
    app.call("dialog", button="Deny")
    check(vb.recv() == {"kind": "denied", "reason": "userDenied"}, "Deny gives userDenied")

    # Wrong proofs: five badProof, then tooManyAttempts before any check.
    results = []
    for i in range(6):
        v, ch = open_viewer(app)
        v.send({"kind": "register-request", "device": Phone(f"x{i}").descriptor, "viewerNonce": "v5",
                "secretProof": "0" * 64})
        results.append(v.recv())
        v.close()
    check(results[:5] == [{"kind": "denied", "reason": "badProof"}] * 5, "five wrong proofs get badProof")
    check(results[5] == {"kind": "denied", "reason": "tooManyAttempts"}, "the sixth gets tooManyAttempts")

    # Frames that are not requests.
    v, ch = open_viewer(app)
    v.send({"kind": "challenge", "hostNonce": "0" * 32})
    check(v.recv() == {"kind": "denied", "reason": "badProof"}, "a challenge from the viewer gets badProof")
    v, ch = open_viewer(app)
    v.send_text("no frame")
    check(v.recv() is None, "text that is no frame closes without a denied frame")
    v, ch = open_viewer(app)
    started = time.monotonic()
    closed = v.recv(timeout=20)
    waited = time.monotonic() - started
    check(closed is None and 9 <= waited <= 15, f"a silent viewer is closed after 10 s (took {waited:.1f} s)")

    # Restart with phone-A revoked: same key and sid, and "revoked" uncounted.
    app.stop(remove=False)
    with open(path) as f:
        devices = json.load(f)
    devices[0]["revoked"] = True
    with open(path, "w") as f:
        json.dump(devices, f)
    app2 = start(root)
    st2 = wait_for(lambda: (s := status(app2))["lan"]["listening"] and s, what="the listener after a restart")
    check(st2["hostKey"] == st["hostKey"] and st2["lan"]["sid"] == sid, "host key and sid survive a restart")
    app = app2
    check([auth("phone-A") for _ in range(4)] == [{"kind": "denied", "reason": "revoked"}] * 4,
          "a revoked record gets revoked, never tooManyAttempts")

    # A damaged key item is replaced, with its log line.
    app.stop(remove=False)
    keychain = f"{root}/data/tarnwick/keychain.json"
    with open(keychain) as f:
        items = json.load(f)
    items["tarnwick-remote-hostkey/host-signing-key"] = "damaged"
    with open(keychain, "w") as f:
        json.dump(items, f)
    app3 = start(root)
    st3 = wait_for(lambda: (s := status(app3))["lan"]["listening"] and s, what="the listener after a damaged key")
    check(st3["hostKey"] != st["hostKey"] and st3["lan"]["sid"] == sid, "a damaged key is replaced, sid kept")
    # The debug log is written by a thread of its own: the lines may land a little after the status.
    check(poll(lambda: "remote: host key in Keychain unreadable, regenerating" in app3.log()),
          "the replacement is logged")
    check(poll(lambda: "remote: avahi" in app3.log()), "the advertisement's outcome is logged")


if __name__ == "__main__":
    sys.exit(main())
